#include "HVXUserDefaults.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>
#include <cstdlib>
#include <limits>

#include "HVXFoundationLog.h"

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kPropertyListEpoch = 978307200;
constexpr int kMaximumPropertyListDepth = 64;

QString takeString(char* text) {
    const QString string = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return string;
}

QVariant fromPropertyList(plist_t node, int depth) {
    if (!node || depth > kMaximumPropertyListDepth) return {};
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return bool(value);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Property lists hold signed integers in this node type.
            return qint64(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return takeString(text);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            const QByteArray data(bytes, qsizetype(length));
            std::free(bytes);
            return data;
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return QDateTime::fromMSecsSinceEpoch(
                (kPropertyListEpoch + seconds) * 1000 + microseconds / 1000, QTimeZone::utc());
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                list.append(fromPropertyList(plist_array_get_item(node, i), depth + 1));
            }
            return list;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            if (!iterator) return map;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                if (!key) break;
                map.insert(takeString(key), fromPropertyList(value, depth + 1));
            }
            std::free(iterator);
            return map;
        }
        default:
            return {};
    }
}

const char* kindName(int kind) {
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
    static HVXUserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Harmovexia/Harmovexia.ini"));
    return defaults;
}

QVariantMap HVXUserDefaults::defaultsFromPropertyList(const QByteArray& data, HVXError* error) {
    plist_t root = nullptr;
    if (!data.isEmpty() && data.size() <= std::numeric_limits<uint32_t>::max()) {
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root) plist_free(root);
        const QString message =
            QStringLiteral("The defaults property list is malformed and was ignored.");
        HVXLog(message);
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                      {{HVXLocalizedDescriptionKey, message}});
        return {};
    }
    const QVariantMap defaults = fromPropertyList(root, 0).toMap();
    plist_free(root);
    return defaults;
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
        std::lock_guard<std::mutex> guard(m_lock);
        stored = m_settings->value(key);
        registered = m_registered.value(key);
    }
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
                const double number = text.toDouble(&ok);
                if (ok) return number != 0.0;
                break;
            }
            case Kind::Integer: {
                if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
                const qint64 integer = text.toLongLong(&ok);
                if (ok) return integer;
                const double number = text.toDouble(&ok);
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
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings->setValue(key, value);
        m_loggedKeys.remove(key);
    }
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
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
