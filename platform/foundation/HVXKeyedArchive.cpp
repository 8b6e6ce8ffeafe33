/*
 * Turns HVXCoding objects into CBOR maps and back, using one process-wide table from class name to
 * decoder. Encoding lets the object fill a key map and wraps it with its class name; decoding
 * checks that shape, looks the name up and hands the keys to the decoder found. A class must
 * therefore be registered before the first decode that needs it. One mutex guards the table and is
 * held just for the insert or the lookup.
 */
#include "HVXKeyedArchive.h"

#include <mutex>

#include <QCborParserError>
#include <QHash>

#include "HVXFoundationLog.h"

namespace HVXKeyedArchive {
namespace {

const QString kClassKey = QStringLiteral("$class");
const QString kKeysKey = QStringLiteral("$keys");

struct Registry {
    std::mutex lock;
    QHash<QString, Decoder> decoders;
};

// Built on the first call, so registrations that run during static initialisation of other source
// files find it ready.
Registry& registry() {
    static Registry instance;
    return instance;
}

Decoder decoderFor(const QString& className) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Returns a copy, so the decoder runs without the lock and may itself call decodeObject() for
    // nested objects. An unknown name gives an empty Decoder, which tests as false.
    return r.decoders.value(className);
}

}  // namespace

void registerClass(const QString& className, Decoder decoder) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering a name again replaces its decoder.
    r.decoders.insert(className, std::move(decoder));
}

bool isRegistered(const QString& className) { return bool(decoderFor(className)); }

QCborValue encodeObject(const HVXCoding& object) {
    QCborMap keys;
    object.encode(keys);
    QCborMap archive;
    archive.insert(kClassKey, object.archiveClassName());
    archive.insert(kKeysKey, keys);
    return archive;
}

std::shared_ptr<HVXCoding> decodeObject(const QCborValue& value) {
    if (!value.isMap()) {
        HVXLog(QStringLiteral("keyed archive: value is not an archived object"));
        return nullptr;
    }
    const QCborMap archive = value.toMap();
    const QCborValue className = archive.value(kClassKey);
    const QCborValue keys = archive.value(kKeysKey);
    // A missing key yields an undefined value, which fails these tests too.
    if (!className.isString() || !keys.isMap()) {
        HVXLog(QStringLiteral("keyed archive: object has no class name or keys"));
        return nullptr;
    }
    const Decoder decoder = decoderFor(className.toString());
    if (!decoder) {
        HVXLog(QStringLiteral("keyed archive: class '%1' is not allowed").arg(className.toString()));
        return nullptr;
    }
    std::shared_ptr<HVXCoding> object = decoder(keys.toMap());
    if (!object) {
        HVXLog(QStringLiteral("keyed archive: keys of class '%1' are malformed")
                   .arg(className.toString()));
    }
    return object;
}

QByteArray archivedData(const HVXCoding& object) { return encodeObject(object).toCbor(); }

std::shared_ptr<HVXCoding> unarchive(const QByteArray& data, const QStringList& allowedClasses) {
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(data, &error);
    if (error.error != QCborError::NoError) {
        HVXLog(QStringLiteral("keyed archive: malformed data (%1)").arg(error.errorString()));
        return nullptr;
    }
    // A value that is not a map passes through here and is rejected by decodeObject().
    if (!allowedClasses.isEmpty() && value.isMap()) {
        const QString className = value.toMap().value(kClassKey).toString();
        if (!allowedClasses.contains(className)) {
            HVXLog(QStringLiteral("keyed archive: class '%1' is not expected here").arg(className));
            return nullptr;
        }
    }
    return decodeObject(value);
}

}  // namespace HVXKeyedArchive
