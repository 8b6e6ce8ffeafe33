#pragma once
// The MIDI library's errors; code 1 is a missing device.
#include "platform/foundation/HVXError.h"

extern const QString HVXMIDIErrorDomain;

inline constexpr qint64 HVXMIDIMissingDeviceError = 1;
inline constexpr qint64 HVXMIDIFailedError = 2;

HVXError HVXMIDIErrorWithCode(qint64 code, QVariantMap userInfo = {});
