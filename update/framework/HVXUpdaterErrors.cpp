/*
 * Builds the framework's errors; a null cause adds no key to the info map, so the key's presence
 * tells that there is one.
 */
#include "HVXUpdaterErrors.h"

#include <QVariant>

const QString HVXUpdaterErrorDomain = QStringLiteral("HVXUpdaterErrorDomain");

HVXError HVXUpdaterError(HVXUpdaterErrorCode code, const QString& description,
                         const HVXError& underlying) {
    QVariantMap info{{HVXLocalizedDescriptionKey, description}};
    if (!underlying.isNull()) info.insert(HVXUnderlyingErrorKey, QVariant::fromValue(underlying));
    return HVXError(HVXUpdaterErrorDomain, code, info);
}
