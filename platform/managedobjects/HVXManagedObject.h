#pragma once
/*
 * A managed object: one row of an entity, with attribute values and relationships, living in a
 * context (or in none, for scratch objects that are never saved). Attribute values are QVariants
 * (an invalid QVariant is nil); archived attributes hold an HVXCoding object, decoded from the
 * stored archive on first access. Once saved to the store, an archived object is dropped as soon
 * as nobody else holds it, and read from the store again when next asked for. Relationships keep
 * their inverses in step; a context holds its objects alive, relationships only refer to them.
 *
 * Entity classes derive from this one and add typed accessors and Qt properties; they are told
 * of every change through didChangeValueForKey.
 *
 * Attachments are values kept with the object for its life and never stored: the side caches
 * that libraries the store does not link keep per object. They may be read and replaced from any
 * thread; an attachment is replaced whole, never changed in place by the object.
 */
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

#include "HVXKeyedValues.h"
#include "HVXManagedObjectID.h"
#include "HVXManagedObjectModel.h"
#include "HVXToManyList.h"
#include "platform/foundation/HVXKeyedArchive.h"

class HVXManagedObjectContext;
class HVXStoreValues;

class HVXManagedObject : public QObject, public std::enable_shared_from_this<HVXManagedObject> {
    Q_OBJECT
public:
    using Pointer = std::shared_ptr<HVXManagedObject>;

    const HVXEntityDescription& entity() const { return *m_entity; }
    const HVXManagedObjectID& objectID() const { return m_objectID; }
    // The context holding the object; nullptr for scratch objects.
    HVXManagedObjectContext* managedObjectContext() const { return m_context; }

    bool isInserted() const { return m_state == State::Inserted; }
    bool isDeleted() const { return m_state == State::Deleted; }
    bool isUpdated() const { return m_state == State::Updated; }
    bool hasChanges() const { return m_state != State::Clean; }

    // Attributes.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    std::shared_ptr<HVXCoding> archivedObject(const QString& key) const;
    void setArchivedObject(const QString& key, std::shared_ptr<HVXCoding> object);

    // To-one relationships.
    Pointer object(const QString& key) const;
    void setObject(const QString& key, const Pointer& destination);
    // To-many relationships (unordered).
    QList<Pointer> objects(const QString& key) const;
    // Visits what objects(key) holds, in its order, without making the list.
    void forEachObject(const QString& key, const std::function<void(const Pointer&)>& visit) const;
    // How many objects(key) holds, counted without making the list.
    qsizetype objectCount(const QString& key) const;
    // Whether objects(key) is still to be read from the store (see
    // HVXManagedObjectContext::readToManyInBackground).
    bool isToManyUnread(const QString& key) const {
        return m_context && !isInserted() && !m_loadedToMany.contains(key);
    }
    void addObject(const QString& key, const Pointer& destination);
    void removeObject(const QString& key, const Pointer& destination);

    // Attachments, by key; none when nothing is attached.
    std::shared_ptr<void> attachment(const QString& key) const;
    void setAttachment(const QString& key, std::shared_ptr<void> value);
    // The attachment under key; when there is none, the one make returns is attached first. Of
    // concurrent first calls, one makes it and all get it.
    template <class T>
    std::shared_ptr<T> attachment(const QString& key,
                                  const std::function<std::shared_ptr<T>()>& make) {
        return std::static_pointer_cast<T>(attachmentMadeBy(key, make));
    }

signals:
    void valueChanged(const QString& key);
    // One destination joined (added) or left a to-many relationship, before valueChanged(key):
    // a list kept in step with the relationship follows it without reading it whole.
    void toManyChanged(const QString& key, HVXManagedObject* destination, bool added);

protected:
    HVXManagedObject() = default;
    // Called after every change of an attribute or relationship, on the object's thread.
    virtual void didChangeValueForKey(const QString& key);
    // Called once the object has been read from the store, or inserted into a context.
    virtual void awakeFromFetch() {}
    virtual void awakeFromInsert() {}
    // Called when a save to the store has given an inserted object its permanent ID.
    virtual void didReceivePermanentID(const HVXManagedObjectID& temporary) { Q_UNUSED(temporary); }
    // Called once an archived object has been read from the store: on its first read, and again
    // when a save dropped it.
    virtual void awakeFromArchiveRead(const QString& key) { Q_UNUSED(key); }

private:
    friend class HVXManagedObjectContext;
    enum class State { Clean, Inserted, Updated, Deleted };

    const HVXRelationshipDescription& relationshipNamed(const QString& key, bool toMany) const;
    void changed(const QString& key);
    // Relationship edits without inverse maintenance. An add of a destination the caller knows
    // to be absent skips the look for it.
    enum Presence { Unknown, KnownAbsent };
    void primitiveSetObject(const QString& key, const Pointer& destination);
    void primitiveAdd(const QString& key, const Pointer& destination, Presence presence = Unknown);
    void primitiveRemove(const QString& key, const HVXManagedObject* destination);
    // Notes a destination joining or leaving a to-many relationship since the last save; a join
    // and a leave of one destination cancel out.
    void noteToManyChange(const QString& key, const Pointer& destination, bool joined);
    void ensureToManyLoaded(const QString& key) const;
    // The stored value of an attribute, archived attributes as their archive bytes; nil for keys
    // that are not attributes.
    QVariant primitiveValue(const QString& key) const;
    QVariant storedValue(qsizetype attributeIndex) const;
    // The archive bytes of a saved archived attribute as the store holds them; nil without one.
    QByteArray savedArchive(const QString& key) const;
    // Drops the bytes and the decoded object of a saved archived attribute (see m_savedArchives).
    void releaseSavedArchive(const QString& key);
    void setPrimitiveValue(const QString& key, const QVariant& value);
    // Takes the values read from the store from their block into the object's own list.
    void ownValues();
    std::shared_ptr<void> attachmentMadeBy(const QString& key,
                                           const std::function<std::shared_ptr<void>()>& make);

    const HVXEntityDescription* m_entity = nullptr;
    const HVXManagedObjectModel* m_model = nullptr;
    HVXManagedObjectContext* m_context = nullptr;
    HVXManagedObjectID m_objectID;
    State m_state = State::Clean;

    // By attribute position. An object read from the store reads its values from the block of the
    // rows read with it until its first change, which copies them here: a read of many rows
    // makes one block rather than one list per object.
    QList<QVariant> m_values;
    std::shared_ptr<const HVXStoreValues> m_readValues;
    qsizetype m_readRow = 0;  // in m_readValues
    mutable HVXKeyedValues<std::shared_ptr<HVXCoding>> m_decoded;
    // Archived attributes whose value lies only in the store, with the object last decoded for
    // them while someone else still holds it.
    mutable HVXKeyedValues<std::weak_ptr<HVXCoding>> m_savedArchives;
    mutable HVXKeyedValues<std::weak_ptr<HVXManagedObject>> m_toOne;
    mutable HVXKeyedValues<qint64> m_unresolvedToOne;  // store row of a to-one not yet read
    mutable HVXKeyedValues<HVXToManyList> m_toMany;
    mutable HVXKeySet m_loadedToMany;
    HVXKeySet m_changedKeys;
    // What each to-many relationship gained and lost since the last save: a save writes these
    // pairs, not the whole relationship, so a library of many songs that gained one writes one.
    // Weak: the destination, changed on its side too, is held by the context until the save.
    struct ToManyChanges {
        QHash<const HVXManagedObject*, std::weak_ptr<HVXManagedObject>> joined;
        QHash<const HVXManagedObject*, std::weak_ptr<HVXManagedObject>> left;
    };
    HVXKeyedValues<ToManyChanges> m_toManyChanges;

    mutable std::mutex m_attachmentsLock;
    HVXKeyedValues<std::shared_ptr<void>> m_attachments;
};
