#include "Observe.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include "HVXFoundationLog.h"

namespace {

// The key-value objects' signal, then the managed objects' one.
constexpr const char* kKeyChangedSignals[] = {"valueForKeyChanged(QString)",
                                              "valueChanged(QString)"};

}  // namespace

Observe::Observe(QObject* object, const QString& keyPath, Block observationBlock)
    : m_object(object), m_keyPath(keyPath), m_block(std::move(observationBlock)) {
    connectObservation();
}

Observe::Observe(std::shared_ptr<QObject> object, const QString& keyPath, Block observationBlock)
    : m_object(object.get()),
      m_strongObject(std::move(object)),
      m_keyPath(keyPath),
      m_block(std::move(observationBlock)) {
    connectObservation();
}

Observe::~Observe() { QObject::disconnect(m_connection); }

void Observe::connectObservation() {
    if (!m_object) return;
    const QMetaObject* meta = m_object->metaObject();
    const QByteArray key = m_keyPath.toUtf8();
    const int propertyIndex = meta->indexOfProperty(key.constData());
    if (propertyIndex >= 0) {
        const QMetaProperty property = meta->property(propertyIndex);
        if (property.hasNotifySignal()) {
            m_connection = QObject::connect(
                m_object.data(), property.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("propertyChanged()")),
                Qt::DirectConnection);
            return;
        }
    }
    for (const char* signal : kKeyChangedSignals) {
        const int signalIndex = meta->indexOfSignal(signal);
        if (signalIndex < 0) continue;
        m_connection =
            QObject::connect(m_object.data(), meta->method(signalIndex), this,
                             metaObject()->method(metaObject()->indexOfSlot("keyChanged(QString)")),
                             Qt::DirectConnection);
        return;
    }
    HVXLog(QStringLiteral("Observe: %1 announces no changes of '%2'")
               .arg(QString::fromUtf8(meta->className()), m_keyPath));
}

void Observe::propertyChanged() {
    if (m_object && m_block) m_block(valueForKey(m_object.data(), m_keyPath));
}

void Observe::keyChanged(const QString& key) {
    if (key == m_keyPath) propertyChanged();
}

QVariant Observe::valueForKey(const QObject* object, const QString& key) {
    if (!object) return {};
    const QByteArray name = key.toUtf8();
    if (object->metaObject()->indexOfProperty(name.constData()) >= 0) {
        return object->property(name.constData());
    }
    if (object->metaObject()->indexOfMethod("valueForKey(QString)") < 0) return {};
    QVariant value;
    QMetaObject::invokeMethod(const_cast<QObject*>(object), "valueForKey", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariant, value), Q_ARG(QString, key));
    return value;
}
