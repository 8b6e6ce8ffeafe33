#pragma once
/*
 * Keyed archives in CBOR. An archived object is the map {"$class": class name, "$keys": {key:
 * value}}; the keys are the ones the object's class defines. Decoding goes only through the
 * registry of class names: an unregistered name, or a malformed archive, decodes to null with
 * one log line, never to some other class.
 *
 * Archivable classes derive from HVXCoding and expose their keys as Qt properties as well, so a
 * library can set "tempo" or "beats" on an object of a class it does not link.
 */
#include <functional>
#include <memory>

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QObject>
#include <QString>
#include <QStringList>

class HVXCoding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The name the class is registered under.
    virtual QString archiveClassName() const = 0;
    // Writes the object's keys.
    virtual void encode(QCborMap& keys) const = 0;
};

namespace HVXKeyedArchive {

// Makes an object from its keys; returns null when the keys are not valid for the class.
using Decoder = std::function<std::shared_ptr<HVXCoding>(const QCborMap& keys)>;

void registerClass(const QString& className, Decoder decoder);
bool isRegistered(const QString& className);

// One archived object as a CBOR value, for nesting inside other archives.
QCborValue encodeObject(const HVXCoding& object);
// Null for a value that is not an archived object of a registered class.
std::shared_ptr<HVXCoding> decodeObject(const QCborValue& value);

// The object's archive as bytes.
QByteArray archivedData(const HVXCoding& object);
// Null for malformed bytes or an unregistered class; when allowedClasses is not empty, also for
// a class outside it.
std::shared_ptr<HVXCoding> unarchive(const QByteArray& data, const QStringList& allowedClasses = {});

template <class T>
std::shared_ptr<T> unarchive(const QByteArray& data, const QStringList& allowedClasses = {}) {
    return std::dynamic_pointer_cast<T>(unarchive(data, allowedClasses));
}

// Registers class T (default-constructible with a static T::decode(const QCborMap&)) under name
// at load time: HVX_REGISTER_ARCHIVE_CLASS(HVXBeats)
struct Registration {
    Registration(const QString& className, Decoder decoder) {
        registerClass(className, std::move(decoder));
    }
};

}  // namespace HVXKeyedArchive

#define HVX_REGISTER_ARCHIVE_CLASS(Class)                                          \
    static const HVXKeyedArchive::Registration hvxArchiveRegistration##Class(      \
        QStringLiteral(#Class), [](const QCborMap& keys) -> std::shared_ptr<HVXCoding> { \
            return Class::decode(keys);                                             \
        })
