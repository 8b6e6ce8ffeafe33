#pragma once
/*
 * HVXError: an error object with a domain, an integer code and a user-info map, passed as an
 * `HVXError *` out-parameter (nullptr when the caller does not want it). The user-info keys
 * HVXLocalizedDescriptionKey and HVXUnderlyingErrorKey carry the message shown to the user and
 * the error that caused this one (an HVXError stored in a QVariant).
 */
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

extern const QString HVXErrorDomain;
extern const QString HVXTagErrorDomain;
extern const QString HVXAnalysisDomain;
extern const QString HVXTagCleanupErrorDomain;
extern const QString HVXUpdateErrorDomain;
// Stand-ins for the platform's own domains.
extern const QString HVXPOSIXErrorDomain;
extern const QString HVXCocoaErrorDomain;
extern const QString HVXURLErrorDomain;

extern const QString HVXLocalizedDescriptionKey;
extern const QString HVXLocalizedFailureReasonKey;
extern const QString HVXLocalizedRecoverySuggestionErrorKey;
extern const QString HVXUnderlyingErrorKey;
extern const QString HVXFilePathErrorKey;

// Codes of HVXCocoaErrorDomain.
inline constexpr qint64 HVXFileNoSuchFileError = 4;
inline constexpr qint64 HVXFileReadCorruptFileError = 259;
inline constexpr qint64 HVXFileWriteUnknownError = 512;

// NSNotFound
inline constexpr qint64 HVXNotFound = 0x7fffffffffffffffLL;

class HVXError {
public:
    HVXError() = default;
    HVXError(QString domain, qint64 code, QVariantMap userInfo = {});

    // Stores the error in *out when out is not null; the usual way to report through an
    // out-parameter.
    static void set(HVXError* out, const QString& domain, qint64 code, QVariantMap userInfo = {});
    static void set(HVXError* out, const HVXError& error);

    bool isNull() const { return m_domain.isEmpty(); }
    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    // The description under HVXLocalizedDescriptionKey, else a generic sentence with domain and
    // code.
    QString localizedDescription() const;
    // The error under HVXUnderlyingErrorKey, or a null error.
    HVXError underlyingError() const;
    // The chain of underlying errors, nearest first.
    QList<HVXError> underlyingErrors() const;

    bool operator==(const HVXError& other) const = default;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

Q_DECLARE_METATYPE(HVXError)
