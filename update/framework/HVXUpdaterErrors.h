#pragma once
// The update framework's error domain and codes.
#include <QString>

#include "platform/foundation/HVXError.h"

extern const QString HVXUpdaterErrorDomain;

enum HVXUpdaterErrorCode : qint64 {
    // The feed names no version newer than the running one.
    HVXNoUpdateError = 1001,
    // The feed could not be loaded (the underlying error says why).
    HVXAppcastError = 2001,
    // The feed is not a readable appcast.
    HVXAppcastParseError = 2002,
    // The archive could not be downloaded completely.
    HVXDownloadError = 3001,
    // The archive's signature is missing or does not match the trusted key.
    HVXSignatureError = 3002,
    // The archive holds something that may not be unpacked.
    HVXUnarchivingError = 3003,
    // The program folder cannot be written: the update cannot be installed there.
    HVXRunningFromReadOnlyLocationError = 4001,
    HVXInstallationError = 4002,
};

// An error of the framework's domain with a description and, when not null, its cause.
HVXError HVXUpdaterError(HVXUpdaterErrorCode code, const QString& description,
                         const HVXError& underlying = HVXError());
