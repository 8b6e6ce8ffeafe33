#pragma once
/*
 * HVXUserDefaults: the application's settings under plain-English keys.
 *
 * - Stored values live in an INI file through QSettings; standardUserDefaults() uses
 *   "$XDG_CONFIG_HOME/Harmovexia/Harmovexia.ini" (~/.config when XDG_CONFIG_HOME is unset).
 * - Registered defaults (registerDefaults, usually the "defaults" property list read with
 *   defaultsFromPropertyList) answer for keys with no stored value; they are never written.
 *   Keys in neither read as false, 0, 0.0, an empty string or an invalid QVariant.
 * - The typed readers convert what is stored (INI keeps most values as text). A stored value
 *   that does not convert is logged once, in one sentence naming the key, and the registered
 *   value (else the empty value) is returned; the stored value is left as it is.
 * - Every write or removal emits valueForKeyChanged(key) on the writing thread, so an Observe
 *   token on a key sees it. Reads and writes may come from any thread.
 */
#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

#include "HVXError.h"

class HVXUserDefaults : public QObject {
    Q_OBJECT
public:
    // Settings kept in the INI file at iniPath.
    explicit HVXUserDefaults(const QString& iniPath, QObject* parent = nullptr);
    ~HVXUserDefaults() override;

    static HVXUserDefaults& standardUserDefaults();

    // Reads a property list (XML or binary) whose root is a dictionary. Malformed data gives an
    // empty map, one log line and the error.
    static QVariantMap defaultsFromPropertyList(const QByteArray& data, HVXError* error = nullptr);
    static QVariantMap defaultsFromPropertyListFile(const QString& path, HVXError* error = nullptr);

    // Adds to the registered defaults, replacing registered values of the same keys.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant.
    Q_INVOKABLE QVariant valueForKey(const QString& key) const;
    QVariant objectForKey(const QString& key) const { return valueForKey(key); }
    bool hasStoredValue(const QString& key) const;

    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, qint64 value) { setObject(key, value); }
    void setFloat(const QString& key, float value) { setObject(key, double(value)); }
    void setDouble(const QString& key, double value) { setObject(key, value); }
    void removeObjectForKey(const QString& key);

    // Writes pending changes to disk now.
    bool synchronize();

signals:
    void valueForKeyChanged(const QString& key);

private:
    enum class Kind { Bool, Integer, Double, String, Data };
    QVariant typedValue(const QString& key, Kind kind) const;
    void logMalformedOnce(const QString& key, const QVariant& stored, Kind kind) const;

    mutable std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    mutable QSet<QString> m_loggedKeys;
};
