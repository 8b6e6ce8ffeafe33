/*
 * Answers setting lookups from two layers, an INI file held by QSettings and a map of registered
 * defaults, with the stored layer first. The typed getters go through typedValue, which tries both
 * layers in turn and yields an invalid QVariant when neither converts, so the getter's final
 * conversion gives false, zero or empty. One non-recursive mutex guards the settings object, the
 * registered map and the set of keys already logged; logging of bad values and change signals
 * happen after it is released.
 */
#include "HVXUserDefaults.h"

#include <QFile>
#include <QStandardPaths>

#include "HVXFoundationLog.h"
#include "HVXPropertyList.h"

namespace {

const char* kindName(int kind) {
    // Indexed by the integer value of Kind, so the order here must follow the enum's: Bool is 0
    // and Data is 4.
    static const char* const names[] = {"a boolean", "an integer", "a number", "a string", "data"};
    return names[kind];
}

}  // namespace

HVXUserDefaults::HVXUserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {
    if (m_settings->status() == QSettings::FormatError) {
        HVXLog(
            QStringLiteral("The settings file '%1' is malformed; its unreadable lines are ignored.")
                .arg(iniPath));
    }
}

HVXUserDefaults::~HVXUserDefaults() = default;

HVXUserDefaults& HVXUserDefaults::standardUserDefaults() {
    // A function-local static is constructed once, on first use, even when several threads arrive
    // together.
    static HVXUserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Harmovexia/Harmovexia.ini"));
    return defaults;
}

QVariantMap HVXUserDefaults::defaultsFromPropertyList(const QByteArray& data, HVXError* error) {
    const QVariant root = HVXPropertyListValue(data);
    // This also turns away a list that parses but whose root is an array or a plain value.
    if (root.typeId() != QMetaType::QVariantMap) {
        const QString message =
            QStringLiteral("The defaults property list is malformed and was ignored.");
        HVXLog(message);
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                      {{HVXLocalizedDescriptionKey, message}});
        return {};
    }
    return root.toMap();
}

QVariantMap HVXUserDefaults::defaultsFromPropertyListFile(const QString& path, HVXError* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message =
            QStringLiteral("The defaults property list '%1' could not be read.").arg(path);
        HVXLog(message);
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileNoSuchFileError,
                      {{HVXLocalizedDescriptionKey, message}, {HVXFilePathErrorKey, path}});
        return {};
    }
    return defaultsFromPropertyList(file.readAll(), error);
}

void HVXUserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Inserting a map overwrites equal keys and keeps the others, so several calls accumulate and
    // the latest wins.
    m_registered.insert(defaults);
}

QVariantMap HVXUserDefaults::registeredDefaults() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_registered;
}

QVariant HVXUserDefaults::valueForKey(const QString& key) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const QVariant stored = m_settings->value(key);
    return stored.isValid() ? stored : m_registered.value(key);
}

bool HVXUserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings->contains(key);
}

QVariant HVXUserDefaults::typedValue(const QString& key, Kind kind) const {
    QVariant stored;
    QVariant registered;
    {
        // Both layers are copied under one lock so they belong to the same moment. The lock ends
        // before the loop because logMalformedOnce takes the same mutex, and locking it twice on
        // one thread would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        stored = m_settings->value(key);
        registered = m_registered.value(key);
    }
    // The registered value is reached only when the stored one is absent or does not convert.
    for (const QVariant& value : {stored, registered}) {
        if (!value.isValid()) continue;
        const QString text = value.toString().trimmed();
        bool ok = false;
        switch (kind) {
            case Kind::Bool: {
                if (value.typeId() == QMetaType::Bool) return value.toBool();
                const QString lower = text.toLower();
                if (lower == QLatin1String("true") || lower == QLatin1String("yes")) return true;
                if (lower == QLatin1String("false") || lower == QLatin1String("no")) return false;
                // Numeric text counts as true unless it is zero: "0.5" gives true and "0.0" gives
                // false, while "maybe" falls through to the log.
                const double number = text.toDouble(&ok);
                if (ok) return number != 0.0;
                break;
            }
            case Kind::Integer: {
                if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
                const qint64 integer = text.toLongLong(&ok);
                if (ok) return integer;
                // Text that is not a whole number gets a second try as a double, so "3.7" becomes
                // 3 and "1e3" becomes 1000.
                const double number = text.toDouble(&ok);
                // The bounds lie just inside the 64-bit limits of about 9.22e18, which keeps the
                // cast defined; NaN fails both comparisons and is rejected too.
                if (ok && number >= -9.2e18 && number <= 9.2e18) return qint64(number);
                if (text == QLatin1String("true")) return qint64(1);
                if (text == QLatin1String("false")) return qint64(0);
                ok = false;
                break;
            }
            case Kind::Double: {
                if (value.typeId() == QMetaType::Bool) return double(value.toBool());
                const double number = text.toDouble(&ok);
                if (ok) return number;
                break;
            }
            case Kind::String:
                if (value.canConvert<QString>()) return value.toString();
                break;
            case Kind::Data:
                if (value.typeId() == QMetaType::QByteArray) return value;
                if (value.typeId() == QMetaType::QString) return value.toString().toUtf8();
                break;
        }
        logMalformedOnce(key, value, kind);
    }
    return {};
}

void HVXUserDefaults::logMalformedOnce(const QString& key, const QVariant& value, Kind kind) const {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The set holds keys without the kind, so a key read badly as an integer and later as a
        // boolean is logged once. Testing and inserting under one lock stops two threads from both
        // logging it.
        if (m_loggedKeys.contains(key)) return;
        m_loggedKeys.insert(key);
    }
    HVXLog(QStringLiteral("The setting '%1' holds '%2', which is not %3, and was ignored.")
               .arg(key, value.toString(), QString::fromLatin1(kindName(int(kind)))));
}

bool HVXUserDefaults::boolForKey(const QString& key) const {
    return typedValue(key, Kind::Bool).toBool();
}

qint64 HVXUserDefaults::integerForKey(const QString& key) const {
    return typedValue(key, Kind::Integer).toLongLong();
}

float HVXUserDefaults::floatForKey(const QString& key) const {
    return float(typedValue(key, Kind::Double).toDouble());
}

double HVXUserDefaults::doubleForKey(const QString& key) const {
    return typedValue(key, Kind::Double).toDouble();
}

QString HVXUserDefaults::stringForKey(const QString& key) const {
    return typedValue(key, Kind::String).toString();
}

QByteArray HVXUserDefaults::dataForKey(const QString& key) const {
    return typedValue(key, Kind::Data).toByteArray();
}

void HVXUserDefaults::setObject(const QString& key, const QVariant& value) {
    // Setting an invalid QVariant means removal, after which the registered default shows through
    // again.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings->setValue(key, value);
        // Forgetting the key lets a new malformed value be logged again.
        m_loggedKeys.remove(key);
    }
    // Emitted with the lock released, because a directly connected slot may read the setting back
    // on this thread and would otherwise deadlock. The signal fires even when the new value equals
    // the old one.
    emit valueForKeyChanged(key);
}

void HVXUserDefaults::removeObjectForKey(const QString& key) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings->remove(key);
        m_loggedKeys.remove(key);
    }
    emit valueForKeyChanged(key);
}

bool HVXUserDefaults::synchronize() {
    std::lock_guard<std::mutex> guard(m_lock);
    // QSettings both writes pending changes and picks up those other processes have made to the
    // file, so later reads may differ.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
