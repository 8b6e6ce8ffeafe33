/*
 * Builds MIDI-domain errors from a code and a map of details.
 */
#include "HVXMIDIError.h"

const QString HVXMIDIErrorDomain = QStringLiteral("HVXMIDIErrorDomain");

HVXError HVXMIDIErrorWithCode(qint64 code, QVariantMap userInfo) {
    return HVXError(HVXMIDIErrorDomain, code, std::move(userInfo));
}
