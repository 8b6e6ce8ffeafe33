/*
 * Defines the error domains and user-info keys and the error value that carries them. A cause is
 * stored as another error inside the user-info map, so a chain is a nest of maps that
 * underlyingErrors() unwraps one level at a time.
 */
#include "HVXError.h"

#include <utility>

const QString HVXErrorDomain = QStringLiteral("HVXErrorDomain");
const QString HVXTagErrorDomain = QStringLiteral("HVXTagErrorDomain");
const QString HVXAnalysisDomain = QStringLiteral("HVXAnalysisDomain");
const QString HVXTagCleanupErrorDomain = QStringLiteral("HVXTagCleanupErrorDomain");
const QString HVXUpdateErrorDomain = QStringLiteral("HVXUpdateErrorDomain");
const QString HVXPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString HVXCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
const QString HVXURLErrorDomain = QStringLiteral("NSURLErrorDomain");

const QString HVXLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString HVXLocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString HVXLocalizedRecoverySuggestionErrorKey =
    QStringLiteral("NSLocalizedRecoverySuggestion");
const QString HVXUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString HVXFilePathErrorKey = QStringLiteral("NSFilePath");

HVXError::HVXError(QString domain, qint64 code, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo)) {}

void HVXError::set(HVXError* out, const QString& domain, qint64 code, QVariantMap userInfo) {
    if (out) *out = HVXError(domain, code, std::move(userInfo));
}

void HVXError::set(HVXError* out, const HVXError& error) {
    if (out) *out = error;
}

QString HVXError::localizedDescription() const {
    // A missing or empty description falls through to the generic sentence, which for code 3 in
    // HVXErrorDomain ends in "(HVXErrorDomain error 3.)".
    const QString description = m_userInfo.value(HVXLocalizedDescriptionKey).toString();
    if (!description.isEmpty()) return description;
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)")
        .arg(m_domain)
        .arg(m_code);
}

HVXError HVXError::underlyingError() const {
    // A missing key or a value of another type yields a default-constructed error, whose empty
    // domain makes it null and so ends the walk in underlyingErrors().
    return m_userInfo.value(HVXUnderlyingErrorKey).value<HVXError>();
}

QList<HVXError> HVXError::underlyingErrors() const {
    QList<HVXError> chain;
    // At most 64 causes are collected; deeper ones are left out.
    for (HVXError next = underlyingError(); !next.isNull() && chain.size() < 64;
         next = next.underlyingError()) {
        chain.append(next);
    }
    return chain;
}
