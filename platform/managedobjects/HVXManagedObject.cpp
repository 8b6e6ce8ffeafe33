/*
 * Stores the values and relationships of one managed object and reports edits to its context and
 * listeners. The public setters look after the inverse side and undo, while the primitive
 * relationship edits change one side and report it. Attributes are read from a block shared with
 * other rows until the first write, and archived ones go from bytes to a decoded object and, after
 * a save, back to the store. Relationships are filled through the context when first asked for.
 * Attachments have a lock of their own; the rest is unguarded and belongs to the object's thread.
 */
#include "HVXManagedObject.h"

#include <algorithm>

#include "HVXManagedObjectContext.h"
#include "HVXStoreValues.h"
#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXFoundationLog.h"

Q_DECLARE_METATYPE(std::shared_ptr<HVXCoding>)

const HVXRelationshipDescription& HVXManagedObject::relationshipNamed(const QString& key,
                                                                      bool toMany) const {
    const HVXRelationshipDescription* relationship = m_entity->relationship(key);
    // The caller states the kind it expects, so the name of a to-one given to addObject() stops
    // here instead of ending up in the wrong table.
    HVX_ASSERT(relationship != nullptr && relationship->isToMany == toMany);
    return *relationship;
}

// Tries three places in turn: the object's own value, the store for an archive dropped after a
// save, and the decoded object turned back into bytes. Plain attributes and unknown keys stop at
// the first.
QVariant HVXManagedObject::primitiveValue(const QString& key) const {
    const qsizetype index = m_entity->attributeIndex(key);
    const QVariant stored = storedValue(index);
    if (stored.isValid() || index < 0 ||
        m_entity->attributes()[index].type != HVXAttributeType::Transformable) {
        return stored;
    }
    // A key is in m_savedArchives or in m_decoded, not in both: releaseSavedArchive() moves it one
    // way, archivedObject() and setArchivedObject() the other.
    if (m_savedArchives.contains(key)) {
        const QByteArray saved = savedArchive(key);
        return saved.isEmpty() ? QVariant() : QVariant(saved);
    }
    // A saved archive keeps only its decoded object; the bytes are made again when asked for.
    const std::shared_ptr<HVXCoding> object = m_decoded.value(key);
    return object ? QVariant(HVXKeyedArchive::archivedData(*object)) : stored;
}

// Makes the bytes from the object if somebody still holds it, which spares a query; otherwise the
// row is fetched afresh. That needs a context and a permanent ID, and the result is empty without
// them or when the row cannot be read.
QByteArray HVXManagedObject::savedArchive(const QString& key) const {
    if (const std::shared_ptr<HVXCoding> held = m_savedArchives.value(key).lock()) {
        return HVXKeyedArchive::archivedData(*held);
    }
    HVXStoreRow row;
    if (!m_context || m_objectID.isTemporaryID() ||
        !m_context->store()->fetchRow(*m_entity, m_objectID.row(), &row, nullptr)) {
        HVXLog(QStringLiteral("%1 '%2' could not be read again from the store")
                   .arg(m_entity->name(), key));
        return {};
    }
    return row.values->value(row.index, m_entity->attributeIndex(key)).toByteArray();
}

// Called after a save to the store, once the row there holds the bytes. The entry left in
// m_savedArchives is the sign that the value lies in the store; without it the emptied slot would
// read as nil.
void HVXManagedObject::releaseSavedArchive(const QString& key) {
    setPrimitiveValue(key, QVariant());
    const std::shared_ptr<HVXCoding> decoded = m_decoded.take(key);
    // Only an object held elsewhere is remembered: a weak reference would keep its memory block.
    m_savedArchives.insert(key, decoded.use_count() > 1 ? std::weak_ptr<HVXCoding>(decoded)
                                                        : std::weak_ptr<HVXCoding>());
}

QVariant HVXManagedObject::storedValue(qsizetype index) const {
    if (index < 0) return QVariant();
    // The block wins while there is one, since m_values is empty until ownValues() fills it. An
    // object with neither, such as a scratch object before its first write, reads as nil.
    if (m_readValues) return m_readValues->value(m_readRow, index);
    return index < m_values.size() ? m_values[index] : QVariant();
}

void HVXManagedObject::setPrimitiveValue(const QString& key, const QVariant& value) {
    const qsizetype index = m_entity->attributeIndex(key);
    if (index < 0) return;
    // The block is const and shared with the other objects of its read, so the values are copied
    // out first. This also gives m_values its full length, which the index below relies on.
    ownValues();
    m_values[index] = value;
}

void HVXManagedObject::ownValues() {
    if (m_readValues) {
        m_values = m_readValues->row(m_readRow);
        m_readValues.reset();
    } else if (m_values.isEmpty()) {
        // Made at its size: a resize would round the block up to a power of two.
        m_values = QList<QVariant>(m_entity->attributes().size());
    }
}

QVariant HVXManagedObject::value(const QString& key) const {
    const qsizetype index = m_entity->attributeIndex(key);
    if (index < 0) {
        HVXLog(QStringLiteral("%1 has no attribute '%2'").arg(m_entity->name(), key));
        return QVariant();
    }
    // A nil archived attribute comes back as a valid QVariant around a null pointer, unlike a nil
    // plain attribute, which is an invalid one.
    if (m_entity->attributes()[index].type == HVXAttributeType::Transformable) {
        return QVariant::fromValue(archivedObject(key));
    }
    return storedValue(index);
}

void HVXManagedObject::setValue(const QString& key, const QVariant& value) {
    const HVXAttributeDescription* attribute = m_entity->attribute(key);
    HVX_ASSERT(attribute != nullptr && attribute->type != HVXAttributeType::Transformable);
    const QVariant old = primitiveValue(key);
    // Setting an equal value is no change: it makes no undo step, no signal and nothing to save.
    if (old == value && old.isValid() == value.isValid()) return;
    setPrimitiveValue(key, value);
    // The context hears first, so the key is noted and undo has the old value before the hook or a
    // slot can make further edits.
    if (m_context) m_context->objectDidChange(*this, key, old);
    changed(key);
}

// Looks at the kept object, then at one dropped by a save but still held elsewhere, and decodes
// bytes after both. Returning the held one keeps callers on one shared object instead of a second
// copy. A null result is kept too, so a nil attribute is worked out once.
std::shared_ptr<HVXCoding> HVXManagedObject::archivedObject(const QString& key) const {
    auto found = m_decoded.find(key);
    if (found != m_decoded.end()) return found->value;
    const auto saved = m_savedArchives.find(key);
    if (saved != m_savedArchives.end()) {
        if (std::shared_ptr<HVXCoding> held = saved->value.lock()) return held;
    }
    const bool readAgain = saved != m_savedArchives.end();
    const QByteArray archive =
        readAgain ? savedArchive(key) : storedValue(m_entity->attributeIndex(key)).toByteArray();
    std::shared_ptr<HVXCoding> object =
        archive.isEmpty() ? nullptr : HVXKeyedArchive::unarchive(archive);
    m_savedArchives.remove(key);
    // Filed before awakeFromArchiveRead() runs, so that code there asking for the same key finds
    // the object instead of decoding again without end.
    m_decoded.insert(key, object);
    if (object) const_cast<HVXManagedObject*>(this)->awakeFromArchiveRead(key);
    return object;
}

void HVXManagedObject::setArchivedObject(const QString& key, std::shared_ptr<HVXCoding> object) {
    const HVXAttributeDescription* attribute = m_entity->attribute(key);
    HVX_ASSERT(attribute != nullptr && attribute->type == HVXAttributeType::Transformable);
    // The bytes are made now, so that a save writes the object as it was set; archived values
    // take no part in undo, so the old one is not needed.
    setPrimitiveValue(key, object ? QVariant(HVXKeyedArchive::archivedData(*object)) : QVariant());
    // If the mark stayed, setting null would leave primitiveValue() fetching the old bytes from
    // the store.
    m_savedArchives.remove(key);
    m_decoded.insert(key, std::move(object));
    if (m_context) m_context->objectDidChange(*this, key, QVariant());
    changed(key);
}

HVXManagedObject::Pointer HVXManagedObject::object(const QString& key) const {
    const HVXRelationshipDescription& relationship = relationshipNamed(key, false);
    auto found = m_toOne.find(key);
    // An entry is the answer even when it is null; resolveToOne() leaves one behind, so the store
    // is asked once.
    if (found != m_toOne.end()) return found->value.lock();
    if (!m_context) return nullptr;
    return m_context->resolveToOne(*this, relationship);
}

// Changes up to four objects. With one-to-one pairs a1-b1 and a2-b2, setting a1 to b2 empties b1's
// side, then a2's, points b2 at a1 and last a1 at b2. With a to-many inverse, this object moves
// from the old destination's list to the new one's.
void HVXManagedObject::setObject(const QString& key, const Pointer& destination) {
    const HVXRelationshipDescription& relationship = relationshipNamed(key, false);
    const Pointer old = object(key);
    if (old == destination) return;
    HVX_ASSERT(!destination || destination->m_context == m_context);
    const HVXRelationshipDescription* inverse =
        m_model ? m_model->inverse(*m_entity, relationship) : nullptr;
    if (inverse) {
        if (old) {
            if (inverse->isToMany) {
                old->primitiveRemove(inverse->name, this);
            } else {
                old->primitiveSetObject(inverse->name, nullptr);
            }
        }
        if (destination) {
            if (inverse->isToMany) {
                destination->primitiveAdd(inverse->name, shared_from_this());
            } else {
                // The destination leaves its previous partner.
                if (const Pointer previous = destination->object(inverse->name)) {
                    previous->primitiveSetObject(key, nullptr);
                }
                destination->primitiveSetObject(inverse->name, shared_from_this());
            }
        }
    }
    primitiveSetObject(key, destination);
    if (m_context) {
        // Weak pointers keep the undo history from holding objects alive; an old destination that
        // is gone by then is set as nil.
        m_context->registerUndo([weak = weak_from_this(), key, weakOld = std::weak_ptr(old)] {
            if (const Pointer strong = weak.lock()) strong->setObject(key, weakOld.lock());
        });
    }
}

QList<HVXManagedObject::Pointer> HVXManagedObject::objects(const QString& key) const {
    relationshipNamed(key, true);
    ensureToManyLoaded(key);
    QList<Pointer> result;
    const auto list = m_toMany.find(key);
    if (list == m_toMany.end()) return result;
    result.reserve(list->value.capacity());
    list->value.forEach([&](const Pointer& destination) { result.append(destination); });
    return result;
}

void HVXManagedObject::forEachObject(const QString& key,
                                     const std::function<void(const Pointer&)>& visit) const {
    relationshipNamed(key, true);
    ensureToManyLoaded(key);
    const auto list = m_toMany.find(key);
    if (list != m_toMany.end()) list->value.forEach(visit);
}

qsizetype HVXManagedObject::objectCount(const QString& key) const {
    relationshipNamed(key, true);
    ensureToManyLoaded(key);
    const auto list = m_toMany.find(key);
    return list == m_toMany.end() ? 0 : list->value.count();
}

void HVXManagedObject::addObject(const QString& key, const Pointer& destination) {
    const HVXRelationshipDescription& relationship = relationshipNamed(key, true);
    if (!destination) return;
    HVX_ASSERT(destination->m_context == m_context);
    const HVXRelationshipDescription* inverse =
        m_model ? m_model->inverse(*m_entity, relationship) : nullptr;
    // One-to-many is edited from its to-one end: setObject() there leaves the former owner, adds
    // to this list and registers the undo.
    if (inverse && !inverse->isToMany) {
        destination->setObject(inverse->name, shared_from_this());
        return;
    }
    ensureToManyLoaded(key);
    if (inverse) destination->ensureToManyLoaded(inverse->name);
    // The two sides are kept in step, so the shorter list tells whether they are linked: adding
    // a song to a library of many songs reads the song's few collections, not the library.
    const auto& mine = m_toMany[key];
    const auto* theirs = inverse ? &destination->m_toMany[inverse->name] : nullptr;
    // With 5000 entries here and 3 there, the 3 are searched; at equal sizes this side is.
    const bool linked = theirs && theirs->capacity() < mine.capacity()
                            ? theirs->contains(this)
                            : mine.contains(destination.get());
    if (linked) return;
    if (inverse) destination->primitiveAdd(inverse->name, shared_from_this(), KnownAbsent);
    primitiveAdd(key, destination, KnownAbsent);
    if (m_context) {
        m_context->registerUndo(
            [weak = weak_from_this(), key, weakDestination = std::weak_ptr(destination)] {
                const Pointer strong = weak.lock();
                if (strong) strong->removeObject(key, weakDestination.lock());
            });
    }
}

void HVXManagedObject::removeObject(const QString& key, const Pointer& destination) {
    const HVXRelationshipDescription& relationship = relationshipNamed(key, true);
    if (!destination) return;
    const HVXRelationshipDescription* inverse =
        m_model ? m_model->inverse(*m_entity, relationship) : nullptr;
    if (inverse && !inverse->isToMany) {
        // A destination that belongs to another owner by now is left as it is.
        if (destination->object(inverse->name).get() == this) {
            destination->setObject(inverse->name, nullptr);
        }
        return;
    }
    ensureToManyLoaded(key);
    // Looked up before the removal, because undo may add back only a link that was there.
    const bool present = m_toMany[key].contains(destination.get());
    if (inverse) destination->primitiveRemove(inverse->name, this);
    primitiveRemove(key, destination.get());
    if (m_context && present) {
        m_context->registerUndo(
            [weak = weak_from_this(), key, weakDestination = std::weak_ptr(destination)] {
                const Pointer strong = weak.lock();
                if (strong) strong->addObject(key, weakDestination.lock());
            });
    }
}

void HVXManagedObject::primitiveSetObject(const QString& key, const Pointer& destination) {
    auto found = m_toOne.find(key);
    const bool known = found != m_toOne.end();
    // An unknown relationship is written even when set to nil, since the stored row may say
    // otherwise.
    if (known && found->value.lock() == destination) return;
    m_toOne.insert(key, destination);
    m_unresolvedToOne.remove(key);
    if (m_context) m_context->objectDidChange(*this, key, QVariant());
    changed(key);
}

void HVXManagedObject::primitiveAdd(const QString& key, const Pointer& destination,
                                    Presence presence) {
    // Loading comes first, so that a later load cannot bring in the same destination a second
    // time.
    ensureToManyLoaded(key);
    HVXToManyList& list = m_toMany[key];
    if (presence == Unknown && list.contains(destination.get())) return;
    list.append(destination);
    if (m_context) {
        noteToManyChange(key, destination, true);
        m_context->objectDidChange(*this, key, QVariant());
    }
    emit toManyChanged(key, destination.get(), true);
    changed(key);
}

void HVXManagedObject::primitiveRemove(const QString& key, const HVXManagedObject* destination) {
    ensureToManyLoaded(key);
    if (!m_toMany[key].remove(destination)) return;
    if (m_context) {
        noteToManyChange(key, const_cast<HVXManagedObject*>(destination)->shared_from_this(),
                         false);
        m_context->objectDidChange(*this, key, QVariant());
    }
    emit toManyChanged(key, const_cast<HVXManagedObject*>(destination), false);
    changed(key);
}

void HVXManagedObject::noteToManyChange(const QString& key, const Pointer& destination,
                                        bool joined) {
    ToManyChanges& changes = m_toManyChanges[key];
    auto& undone = joined ? changes.left : changes.joined;
    // A song added and taken away again before the save is found in joined and dropped there, so
    // neither table keeps it and the save writes nothing for the pair.
    if (undone.remove(destination.get())) return;
    (joined ? changes.joined : changes.left).insert(destination.get(), destination);
}

void HVXManagedObject::ensureToManyLoaded(const QString& key) const {
    if (m_loadedToMany.contains(key)) return;
    // Inserted objects have no stored rows and scratch ones no store, so their lists start empty.
    if (m_context && !isInserted()) {
        m_context->loadToMany(*this, relationshipNamed(key, true));
    }
    m_loadedToMany.insert(key);
}

void HVXManagedObject::changed(const QString& key) {
    // The hook runs before the signal, so a subclass can bring its own state up to date before
    // slots look at it.
    didChangeValueForKey(key);
    emit valueChanged(key);
}

void HVXManagedObject::didChangeValueForKey(const QString&) {}

std::shared_ptr<void> HVXManagedObject::attachment(const QString& key) const {
    std::lock_guard guard(m_attachmentsLock);
    return m_attachments.value(key);
}

void HVXManagedObject::setAttachment(const QString& key, std::shared_ptr<void> value) {
    std::shared_ptr<void> replaced;  // released outside the lock
    // Locals go in reverse order, so the lock is let go before the replaced value is destroyed,
    // and its destructor may use the attachments again.
    std::lock_guard guard(m_attachmentsLock);
    auto found = m_attachments.find(key);
    if (found != m_attachments.end()) replaced = std::move(found->value);
    if (value) {
        m_attachments.insert(key, std::move(value));
    } else {
        m_attachments.remove(key);
    }
}

// make runs under the lock, which is how concurrent callers get one result. It must not touch this
// object's attachments, because the mutex is not recursive. If it returns null, the next call
// tries again.
std::shared_ptr<void> HVXManagedObject::attachmentMadeBy(
    const QString& key, const std::function<std::shared_ptr<void>()>& make) {
    std::lock_guard guard(m_attachmentsLock);
    std::shared_ptr<void>& value = m_attachments[key];
    if (!value) value = make();
    return value;
}
