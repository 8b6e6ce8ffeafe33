#pragma once
/*
 * Observe: a key-value observation token. It observes one key of one object from its creation to
 * its destruction and calls its block with the key's current value after each change (no call
 * at creation). The block runs on the thread that announced the change.
 *
 * Two kinds of object can be observed:
 * - a QObject with a Qt property of that name and a NOTIFY signal; the value is the property;
 * - a key-value object without such a property that declares the signal
 *   valueForKeyChanged(QString) and the invokable QVariant valueForKey(QString) (HVXUserDefaults
 *   does); only changes of the observed key reach the block;
 * - a managed object of the store, through its signal valueChanged(QString), the same way; the
 *   value is its Qt property of that name, else invalid.
 * Dependent keys are announced by emitting the dependent property's own signal. An object that
 * has neither is reported to the log and never calls the block.
 *
 * The token holds the object strongly when given a shared pointer; given a plain pointer, the
 * observation ends silently when the object is destroyed.
 */
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Observe : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void(const QVariant& value)>;

    Observe(QObject* object, const QString& keyPath, Block observationBlock);
    Observe(std::shared_ptr<QObject> object, const QString& keyPath, Block observationBlock);
    ~Observe() override;

    QObject* objectToObserve() const { return m_object.data(); }
    const QString& keyPath() const { return m_keyPath; }
    // True while the observation is connected.
    bool isObserving() const { return bool(m_connection); }

    // The current value of key on object: its property, else its valueForKey(), else invalid.
    static QVariant valueForKey(const QObject* object, const QString& key);

private slots:
    void propertyChanged();
    void keyChanged(const QString& key);

private:
    void connectObservation();

    QPointer<QObject> m_object;
    std::shared_ptr<QObject> m_strongObject;
    QString m_keyPath;
    Block m_block;
    QMetaObject::Connection m_connection;
};
