/*
 * Keeps one object for each stored row it has read, tracks what was inserted, changed and deleted,
 * and writes that to the store or to a parent context. Rows come in through materialize(), which
 * registers the objects by ID; edits come back through objectDidChange(), which fills the lists
 * that save() sends out. Fetches and relationship reads lay those unsaved edits over the stored
 * rows. Two sets of lists run side by side: the pending ones are emptied when changes are
 * announced, the others when a save succeeds. Long relationship reads can run on a worker queue,
 * but their results are taken in on the main thread.
 */
#include "HVXManagedObjectContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"

// What a child context sends its parent for one object. Relationships travel as IDs, not pointers,
// because each context has its own object for the same row.
struct HVXManagedObjectContext::PushedObject {
    const HVXEntityDescription* entity = nullptr;
    HVXManagedObjectID objectID;
    bool isInsert = false;
    QHash<QString, QVariant> attributes;
    QHash<QString, HVXManagedObjectID> toOne;
    QHash<QString, QList<HVXManagedObjectID>> toMany;
};

namespace {

// Reads of fewer rows leave no block of values behind.
constexpr qsizetype kSmallRead = 16;

// False when there is no inverse, or when either end is to-one; such links are not written as
// pairs of joined and left destinations.
bool isManyToMany(const HVXManagedObjectModel& model, const HVXEntityDescription& entity,
                  const HVXRelationshipDescription& relationship) {
    const HVXRelationshipDescription* inverse = model.inverse(entity, relationship);
    return relationship.isToMany && inverse && inverse->isToMany;
}

// Nil sorts before any value and equals another nil. Values that QVariant cannot put in order
// count as equal, so the next sort key decides.
int compareForSort(const QVariant& a, const QVariant& b) {
    const bool nilA = !a.isValid() || a.isNull();
    const bool nilB = !b.isValid() || b.isNull();
    if (nilA || nilB) return nilA == nilB ? 0 : (nilA ? -1 : 1);
    const QPartialOrdering ordering = QVariant::compare(a, b);
    if (ordering == QPartialOrdering::Less) return -1;
    if (ordering == QPartialOrdering::Greater) return 1;
    return 0;
}

}  // namespace

HVXManagedObjectContext::HVXManagedObjectContext(ConcurrencyType type,
                                                 std::shared_ptr<HVXSQLiteStore> store)
    : m_type(type), m_store(std::move(store)) {
    HVX_ASSERT(m_store != nullptr);
    if (m_type == ConcurrencyType::PrivateQueue)
        m_queue = std::make_unique<HVXDispatchQueue>("HVXManagedObjectContext");
}

// A child uses its parent's store for reading but saves into the parent. The parent is kept as a
// plain pointer and has to outlive the child.
HVXManagedObjectContext::HVXManagedObjectContext(ConcurrencyType type,
                                                 HVXManagedObjectContext* parent)
    : m_type(type), m_store(parent->m_store), m_parent(parent) {
    if (m_type == ConcurrencyType::PrivateQueue)
        m_queue = std::make_unique<HVXDispatchQueue>("HVXManagedObjectContext");
}

HVXManagedObjectContext::~HVXManagedObjectContext() {
    // The queue goes first, while the objects and lists that its blocks work on still exist.
    m_queue.reset();
    // Reads not begun are dropped; one under way ends first.
    m_self.reset();
    m_backgroundReading.reset();
    // Somebody may hold an object longer than the context lives. Without a context it answers like
    // a scratch object instead of calling into a destroyed one.
    for (const Pointer& object : std::as_const(m_objects)) object->m_context = nullptr;
}

// A private queue and the main queue run the block later; with neither, it has run by the time
// this returns.
void HVXManagedObjectContext::perform(std::function<void()> block) {
    if (m_queue) {
        m_queue->async(std::move(block));
    } else if (m_type == ConcurrencyType::MainQueue) {
        HVXDispatchQueue::mainAsync(std::move(block));
    } else {
        block();
    }
}

void HVXManagedObjectContext::performAndWait(const std::function<void()>& block) {
    if (m_queue) {
        // The block is passed by reference and may refer to the caller's locals, since the caller
        // waits for it on each of these paths.
        m_queue->sync(block);
    } else if (m_type == ConcurrencyType::MainQueue && !HVXDispatchQueue::isMainThread()) {
        HVXDispatchQueue::mainSync(block);
    } else {
        block();
    }
}

void HVXManagedObjectContext::performWithoutUndo(HVXManagedObjectContext* context,
                                                 const std::function<void()>& block) {
    if (!context) {
        block();
        return;
    }
    // The former setting is put back rather than true, so a nested call does not switch undo on
    // again for the rest of the outer block.
    const bool wasEnabled = context->m_undoEnabled;
    context->m_undoEnabled = false;
    block();
    context->m_undoEnabled = wasEnabled;
}

// Gives a scratch object: it has an entity and a model but no context, ID or registration. It
// keeps a pointer to the model, which must outlive it. An unknown entity name gives null.
HVXManagedObjectContext::Pointer HVXManagedObjectContext::makeObject(
    const HVXManagedObjectModel& model, const QString& entityName) {
    const HVXEntityDescription* entity = model.entity(entityName);
    if (!entity) return nullptr;
    Pointer object = entity->makeObject();
    object->m_entity = entity;
    object->m_model = &model;
    for (const HVXRelationshipDescription& relationship : entity->relationships()) {
        // A new object has no stored rows, so its to-many lists are complete while still empty and
        // no read is started for them.
        if (relationship.isToMany) object->m_loadedToMany.insert(relationship.name);
    }
    return object;
}

HVXManagedObjectContext::Pointer HVXManagedObjectContext::insertNewObject(
    const QString& entityName) {
    Pointer object = makeObject(model(), entityName);
    if (object) insertObject(object);
    return object;
}

// Takes a scratch object of this same model into the context. It gets a temporary ID, which
// saveToStore() replaces by a permanent one.
void HVXManagedObjectContext::insertObject(const Pointer& object) {
    HVX_ASSERT(object && !object->m_context && object->m_model == &model());
    object->m_context = this;
    object->m_objectID =
        HVXManagedObjectID::temporary(m_store->identifier(), object->entity().name());
    object->m_state = HVXManagedObject::State::Inserted;
    registerObject(object);
    m_inserted.append(object);
    m_pendingInserted.append(object);
    // Counts it as noticed already, so that edits in the same turn do not list it as updated
    // besides inserted.
    m_noticed.insert(object.get());
    schedulePendingChanges();
    registerUndo([weak = std::weak_ptr<HVXManagedObject>(object)] {
        const Pointer strong = weak.lock();
        if (strong && strong->m_context) strong->m_context->deleteObject(strong);
    });
    // Comes last, when the object is registered and has its state, so values set in the hook are
    // tracked like other edits.
    object->awakeFromInsert();
}

void HVXManagedObjectContext::registerUndo(std::function<void()> inverse) {
    // Without a registrar, or inside performWithoutUndo(), the step is dropped and cannot be
    // undone later.
    if (m_undoEnabled && m_undoRegistrar) m_undoRegistrar(std::move(inverse));
}

// Turns back what deleteRecursively() did to the object's state and lists; the relationships cut
// then are brought back by undo steps of their own. Once a deletion has been saved the object has
// no context, and this does nothing.
void HVXManagedObjectContext::undeleteObject(const Pointer& object) {
    if (!object->isDeleted() || object->m_context != this) return;
    m_pendingDeleted.removeAll(object);
    // An object that was not saved yet was taken out of the registry and goes back in as inserted.
    // A stored one stayed registered, so it leaves the deletions and counts as updated.
    if (object->m_objectID.isTemporaryID()) {
        object->m_state = HVXManagedObject::State::Inserted;
        registerObject(object);
        m_inserted.append(object);
        m_pendingInserted.append(object);
    } else {
        m_deleted.removeAll(object);
        object->m_state = HVXManagedObject::State::Updated;
        m_updated.append(object);
        m_pendingUpdated.append(object);
    }
    registerUndo([weak = std::weak_ptr<HVXManagedObject>(object)] {
        const Pointer strong = weak.lock();
        if (strong && strong->m_context) strong->m_context->deleteObject(strong);
    });
    schedulePendingChanges();
}

// This table is what keeps objects alive, as relationships hold weak pointers. The ID must be set
// before, being the key, and an object whose ID changes has to be filed again, as saveToStore()
// does.
void HVXManagedObjectContext::registerObject(const Pointer& object) {
    m_objects.insert(object->m_objectID, object);
}

void HVXManagedObjectContext::deleteObject(const Pointer& object) {
    if (!object || object->m_context != this || object->isDeleted()) return;
    // Shared by the whole cascade, so objects that cascade to each other end the recursion instead
    // of going round for ever.
    QSet<HVXManagedObject*> visiting;
    deleteRecursively(object, visiting);
    schedulePendingChanges();
}

// Works in three steps: follow or cut the relationships, make remaining partners let go, then
// change the object's state and lists.
void HVXManagedObjectContext::deleteRecursively(const Pointer& object,
                                                QSet<HVXManagedObject*>& visiting) {
    if (object->isDeleted() || visiting.contains(object.get())) return;
    visiting.insert(object.get());
    const HVXEntityDescription& entity = object->entity();
    for (const HVXRelationshipDescription& relationship : entity.relationships()) {
        QList<Pointer> destinations;
        if (relationship.isToMany) {
            // A list made for this loop, as removeObject() changes the relationship while it is
            // walked.
            destinations = object->objects(relationship.name);
        } else if (Pointer destination = object->object(relationship.name)) {
            destinations.append(destination);
        }
        for (const Pointer& destination : destinations) {
            if (relationship.deleteRule == HVXDeleteRule::Cascade) {
                deleteRecursively(destination, visiting);
            } else if (relationship.isToMany) {
                // Rules other than Cascade cut the link on both sides and leave the destination in
                // place.
                object->removeObject(relationship.name, destination);
            } else {
                object->setObject(relationship.name, nullptr);
            }
        }
    }
    // Whatever still points here (cascaded partners) lets go.
    for (const HVXRelationshipDescription& relationship : entity.relationships()) {
        const HVXRelationshipDescription* inverse = model().inverse(entity, relationship);
        if (relationship.isToMany) {
            for (const Pointer& destination : object->objects(relationship.name)) {
                if (inverse && inverse->isToMany) {
                    // The primitive edits touch the partner's side alone. The deleted object's own
                    // side needs no further change.
                    destination->primitiveRemove(inverse->name, object.get());
                } else if (inverse) {
                    destination->primitiveSetObject(inverse->name, nullptr);
                }
            }
        } else if (Pointer destination = object->object(relationship.name)) {
            if (inverse && inverse->isToMany) {
                destination->primitiveRemove(inverse->name, object.get());
            } else if (inverse) {
                destination->primitiveSetObject(inverse->name, nullptr);
            }
        }
    }
    // An object that was not saved is simply forgotten, as the store has no row to delete.
    // m_pendingDeleted holds it until the next announcement.
    if (object->isInserted()) {
        m_inserted.removeAll(object);
        m_objects.remove(object->m_objectID);
    } else {
        // Has to follow the cuts above: they report changes, which turn a clean object into an
        // updated one and put it on this list. Left there, a save would write the row and delete
        // it too.
        m_updated.removeAll(object);
        m_deleted.append(object);
    }
    object->m_state = HVXManagedObject::State::Deleted;
    m_pendingDeleted.append(object);
    // Registered after the relationships were cut, so undo restores the object before them.
    registerUndo([weak = std::weak_ptr<HVXManagedObject>(object)] {
        const Pointer strong = weak.lock();
        if (strong && strong->m_context) strong->m_context->undeleteObject(strong);
    });
}

void HVXManagedObjectContext::objectDidChange(HVXManagedObject& object, const QString& key,
                                              const QVariant& oldValue) {
    // Clean objects alone change state here. An inserted one stays inserted, whatever is edited,
    // so the save still writes it whole as a new row.
    if (object.m_state == HVXManagedObject::State::Clean) {
        object.m_state = HVXManagedObject::State::Updated;
        m_updated.append(object.shared_from_this());
    }
    // A save of an updated object writes just the keys collected here.
    object.m_changedKeys.insert(key);
    if (object.m_state == HVXManagedObject::State::Updated ||
        object.m_state == HVXManagedObject::State::Inserted) {
        // The first change in a turn lists the object; ten more edits before the announcement add
        // nothing.
        if (!m_noticed.contains(&object)) {
            m_noticed.insert(&object);
            m_pendingUpdated.append(object.shared_from_this());
        }
    }
    const HVXAttributeDescription* attribute = object.entity().attribute(key);
    // Relationships register undo in setObject(), addObject() and removeObject(), where both ends
    // are known, so just plain attributes are handled here.
    if (attribute && attribute->type != HVXAttributeType::Transformable) {
        std::weak_ptr<HVXManagedObject> weak = object.shared_from_this();
        registerUndo([weak, key, oldValue] {
            // Undoing goes through setValue() and so comes back here, which registers the opposite
            // step for redo.
            if (const Pointer strong = weak.lock()) strong->setValue(key, oldValue);
        });
    }
    schedulePendingChanges();
}

void HVXManagedObjectContext::schedulePendingChanges() {
    ++m_changeCount;
    // Other kinds of context announce their changes when save() calls processPendingChanges(). On
    // the main queue one call is enough until it has run.
    if (m_type != ConcurrencyType::MainQueue || m_pendingScheduled ||
        !QCoreApplication::instance()) {
        return;
    }
    m_pendingScheduled = true;
    // Queued, so it runs after control returns to the event loop and gathers the edits made until
    // then into one signal.
    QMetaObject::invokeMethod(this, &HVXManagedObjectContext::processPendingChanges,
                              Qt::QueuedConnection);
}

void HVXManagedObjectContext::processPendingChanges() {
    // Cleared before the signal goes out, so changes made by its slots schedule an announcement of
    // their own.
    m_pendingScheduled = false;
    if (m_pendingInserted.isEmpty() && m_pendingUpdated.isEmpty() && m_pendingDeleted.isEmpty()) {
        return;
    }
    QList<Pointer> inserted;
    QList<Pointer> updated;
    QList<Pointer> deleted;
    // The lists are swapped out before the signal, since slots may edit objects and so fill the
    // pending lists anew.
    inserted.swap(m_pendingInserted);
    updated.swap(m_pendingUpdated);
    deleted.swap(m_pendingDeleted);
    m_noticed.clear();
    // An object inserted and deleted within one turn is announced as neither.
    QSet<const HVXManagedObject*> insertedNow;
    // Collected before deleted objects are taken out of inserted. An object both inserted and
    // edited is announced as inserted alone.
    for (const Pointer& o : std::as_const(inserted)) insertedNow.insert(o.get());
    inserted.removeIf([](const Pointer& o) { return o->isDeleted(); });
    updated.removeIf(
        [&](const Pointer& o) { return o->isDeleted() || insertedNow.contains(o.get()); });
    // Deleting an unsaved object removes it from m_objects, while a stored one stays there until
    // its deletion is saved; this keeps the latter.
    deleted.removeIf([&](const Pointer& o) { return !m_objects.contains(o->m_objectID); });
    emit objectsDidChange(inserted, updated, deleted);
}

HVXManagedObjectContext::Pointer HVXManagedObjectContext::objectRegisteredForID(
    const HVXManagedObjectID& id) const {
    Pointer object = m_objects.value(id);
    if (object || !id.isTemporaryID()) return object;
    // Somebody may still have the temporary ID of an object saved since. If temporary number 7
    // became row 42, the permanent ID for row 42 is looked up instead. An unknown number gives 0
    // and so null.
    const qint64 savedRow = m_savedRows.value(id.temporaryNumber());
    if (savedRow <= 0) return nullptr;
    return m_objects.value(
        HVXManagedObjectID::permanent(id.storeIdentifier(), id.entityName(), savedRow));
}

HVXManagedObjectContext::Pointer HVXManagedObjectContext::materialize(
    const HVXEntityDescription& entity, const HVXStoreRow& row) {
    const HVXManagedObjectID id =
        HVXManagedObjectID::permanent(m_store->identifier(), entity.name(), row.row);
    // An object already here wins over the fresh row. That keeps one object for each row and does
    // not overwrite its unsaved edits.
    if (Pointer existing = m_objects.value(id)) return existing;
    Pointer object = entity.makeObject();
    object->m_entity = &entity;
    object->m_model = &model();
    object->m_context = this;
    object->m_objectID = id;
    // The object shares the block of values with the other rows of the read and remembers its
    // position in it.
    object->m_readValues = row.values;
    object->m_readRow = row.index;
    for (auto it = row.foreignKeys.begin(); it != row.foreignKeys.end(); ++it) {
        // A positive key is kept as a row number and looked up when the relationship is asked for.
        // Otherwise the relationship is known to be nil, and the empty entry spares a query.
        if (it.value() > 0) {
            object->m_unresolvedToOne.insert(it.key(), it.value());
        } else {
            object->m_toOne.insert(it.key(), std::weak_ptr<HVXManagedObject>());
        }
    }
    registerObject(object);
    // Runs after registration, so code in the hook that leads back to this row finds this object
    // instead of making another.
    object->awakeFromFetch();
    return object;
}

QList<HVXManagedObjectContext::Pointer> HVXManagedObjectContext::materialize(
    const HVXEntityDescription& entity, const QList<HVXStoreRow>& rows) {
    QList<Pointer> objects;
    objects.reserve(rows.size());
    QList<HVXManagedObject*> made;
    for (const HVXStoreRow& row : rows) {
        const qsizetype registered = m_objects.size();
        objects.append(materialize(entity, row));
        // The table grows when the row was not registered before, which tells new objects from
        // known ones.
        if (m_objects.size() > registered) made.append(objects.last().get());
    }
    // When the rows are few, or few of them new, their objects copy their values out, so that
    // no block is held for a row or two.
    if (rows.size() < kSmallRead || made.size() * 2 < rows.size()) {
        // With 15 rows the values are copied in any case. With 20 rows of which 9 are new they are
        // copied, as 18 is less than 20; with 10 new ones the block stays shared.
        for (HVXManagedObject* object : std::as_const(made)) object->ownValues();
    }
    return objects;
}

// Looks in the registry before the store, so temporary IDs work for objects of this context. The
// result may be an object deleted but not yet saved; callers that mind ask isDeleted().
HVXManagedObjectContext::Pointer HVXManagedObjectContext::existingObjectWithID(
    const HVXManagedObjectID& id, HVXError* error) {
    if (Pointer registered = objectRegisteredForID(id)) return registered;
    const HVXEntityDescription* entity = model().entity(id.entityName());
    // What cannot be fetched is turned away here: null and unregistered temporary IDs, IDs of
    // another store and unknown entities.
    if (id.isNull() || id.isTemporaryID() || id.storeIdentifier() != m_store->identifier() ||
        !entity) {
        HVXError::set(
            error, HVXCocoaErrorDomain, 133000,
            {{HVXLocalizedDescriptionKey, QStringLiteral("No object for %1 in this context.")
                                              .arg(id.URIRepresentation().toString())}});
        return nullptr;
    }
    HVXStoreRow row;
    if (!m_store->fetchRow(*entity, id.row(), &row, error)) return nullptr;
    // Goes through the list version, which copies the values of so short a read, so a single row
    // holds no block.
    return materialize(*entity, QList<HVXStoreRow>{row}).first();
}

// Checks the form, the store and the entity but not whether the row exists; existingObjectWithID()
// finds that out.
HVXManagedObjectID HVXManagedObjectContext::managedObjectIDForURIRepresentation(
    const QUrl& uri) const {
    const HVXManagedObjectID id = HVXManagedObjectID::fromURI(uri);
    if (id.isNull() || id.storeIdentifier() != m_store->identifier() ||
        !model().entity(id.entityName())) {
        return {};
    }
    return id;
}

// Answers a to-one that object() does not know yet. Either this row has the foreign key, noted by
// materialize(), or the other table has it and must be searched.
HVXManagedObjectContext::Pointer HVXManagedObjectContext::resolveToOne(
    const HVXManagedObject& object, const HVXRelationshipDescription& relationship) {
    Pointer destination;
    if (object.m_unresolvedToOne.contains(relationship.name)) {
        const HVXManagedObjectID id =
            HVXManagedObjectID::permanent(m_store->identifier(), relationship.destinationEntity,
                                          object.m_unresolvedToOne.value(relationship.name));
        HVXError error;
        destination = existingObjectWithID(id, &error);
        // The row named by the key could not be had, so the relationship reads as nil from here
        // on.
        if (!destination)
            HVXLog(
                QStringLiteral("dangling %1.%2: %3")
                    .arg(object.entity().name(), relationship.name, error.localizedDescription()));
    } else if (!object.isInserted() && !object.m_objectID.isTemporaryID()) {
        // A one-to-one kept on the other side.
        QList<qint64> rows;
        HVXError error;
        const HVXEntityDescription* entity = model().entity(relationship.destinationEntity);
        if (entity && m_store->fetchDestinationRows(object.entity(), relationship,
                                                    object.m_objectID.row(), &rows, &error)) {
            for (qint64 row : rows) {
                Pointer candidate = existingObjectWithID(
                    HVXManagedObjectID::permanent(m_store->identifier(), entity->name(), row));
                const HVXRelationshipDescription* inverse =
                    model().inverse(object.entity(), relationship);
                // The stored rows may be older than this context's edits, so the candidate counts
                // only if its own side, edits included, still points back here.
                if (candidate && !candidate->isDeleted() && inverse &&
                    candidate->object(inverse->name).get() == &object) {
                    destination = candidate;
                    break;
                }
            }
        }
    }
    object.m_unresolvedToOne.remove(relationship.name);
    // Remembered even when null, so the next object() call answers without a query.
    object.m_toOne.insert(relationship.name, destination);
    return destination;
}

void HVXManagedObjectContext::loadToMany(const HVXManagedObject& object,
                                         const HVXRelationshipDescription& relationship) {
    const HVXEntityDescription* destinationEntity = model().entity(relationship.destinationEntity);
    QList<qint64> rows;
    HVXError error;
    // Leaving here does not mark the relationship as loaded; ensureToManyLoaded() does so after
    // the call.
    if (!destinationEntity || object.m_objectID.isTemporaryID() ||
        !m_store->fetchDestinationRows(object.entity(), relationship, object.m_objectID.row(),
                                       &rows, &error)) {
        if (!error.isNull())
            HVXLog(
                QStringLiteral("cannot read %1.%2: %3")
                    .arg(object.entity().name(), relationship.name, error.localizedDescription()));
        return;
    }
    // Destinations not read yet come in one query rather than one each.
    const qsizetype unread = std::count_if(rows.begin(), rows.end(), [&](qint64 row) {
        return !m_objects.contains(
            HVXManagedObjectID::permanent(m_store->identifier(), destinationEntity->name(), row));
    });
    QList<HVXStoreRow> destinationRows;
    // When the destinations are all registered already, the row numbers are enough and their
    // values are not read again.
    if (unread > 0) {
        m_store->fetchDestinationObjectRows(object.entity(), relationship, object.m_objectID.row(),
                                            &destinationRows, &error, rows.size());
    }
    takeInToMany(object, relationship, rows, destinationRows);
}

// Joins what the store says with what this context has edited. Used for reads made in place and
// for those that come back from the worker.
void HVXManagedObjectContext::takeInToMany(const HVXManagedObject& object,
                                           const HVXRelationshipDescription& relationship,
                                           const QList<qint64>& rows,
                                           const QList<HVXStoreRow>& destinationRows) {
    const HVXEntityDescription* destinationEntity = model().entity(relationship.destinationEntity);
    const HVXRelationshipDescription* inverse = model().inverse(object.entity(), relationship);
    // Marked before anything is read, so that wake-up code asking for this same relationship does
    // not start the read again.
    object.m_loadedToMany.insert(relationship.name);
    if (!destinationRows.isEmpty()) {
        m_objects.reserve(m_objects.size() + destinationRows.size());
        // The returned list is not needed: the objects are registered now and
        // existingObjectWithID() finds them below.
        materialize(*destinationEntity, destinationRows);
    }
    const auto idOf = [&](qint64 row) {
        return HVXManagedObjectID::permanent(m_store->identifier(), destinationEntity->name(), row);
    };
    // Added to the object's list only at the end: reading destinations runs their wake-up code,
    // and a table entry added meanwhile would move the list.
    QList<std::weak_ptr<HVXManagedObject>> found;
    QSet<const HVXManagedObject*> added;
    for (qint64 row : rows) {
        // A destination missing from destinationRows is fetched here by itself, so a failed bulk
        // read costs time rather than entries.
        Pointer destination = existingObjectWithID(idOf(row));
        if (!destination || destination->isDeleted()) continue;
        // The context's own edits of the other side win over the stored rows.
        if (inverse && !inverse->isToMany && destination->m_toOne.contains(inverse->name) &&
            destination->m_toOne.value(inverse->name).lock().get() != &object) {
            continue;
        }
        // The other side is loaded and does not list this object: the link was removed here and
        // not saved, so the stored pair is passed over.
        if (inverse && inverse->isToMany && destination->m_loadedToMany.contains(inverse->name) &&
            !destination->m_toMany[inverse->name].contains(&object)) {
            continue;
        }
        // The set catches a row that is named twice, the list an entry that wake-up code added in
        // the meantime.
        if (!added.contains(destination.get()) &&
            !object.m_toMany[relationship.name].contains(destination.get())) {
            added.insert(destination.get());
            found.append(destination);
        }
    }
    object.m_toMany[relationship.name].append(found);
}

// Travels from the main thread to the worker and back. The worker fills in read, rows and
// destinationRows and leaves the object alone.
struct HVXManagedObjectContext::BackgroundRead {
    std::weak_ptr<HVXManagedObject> object;
    // Finds the waiting callbacks again even when the object is gone; it serves as a key and is
    // not followed.
    const HVXManagedObject* address = nullptr;
    const HVXRelationshipDescription* relationship = nullptr;
    // The store's count of saves when the read was started; a different count on return means the
    // rows may be out of date.
    quint64 savesBefore = 0;
    int attempt = 0;
    bool read = false;
    QList<qint64> rows;
    QList<HVXStoreRow> destinationRows;
};

namespace {
// Reads made stale by a save are made again on the worker this many times, as long as saves (an
// analysis storing its songs) keep coming during them; then the relationship is read in place.
constexpr int kStaleReadsReadAgain = 3;
}  // namespace

// Calls done once the relationship is loaded: at once if there is nothing to read or the context
// is not on the main queue, otherwise later on the main thread. If the object dies meanwhile, done
// is still called.
void HVXManagedObjectContext::readToManyInBackground(const Pointer& object, const QString& key,
                                                     std::function<void()> done) {
    const HVXRelationshipDescription& relationship = object->relationshipNamed(key, true);
    const bool readsStore = object->m_context == this && !object->isInserted() &&
                            !object->m_loadedToMany.contains(key) &&
                            model().entity(relationship.destinationEntity);
    if (!readsStore || m_type != ConcurrencyType::MainQueue) {
        object->ensureToManyLoaded(key);
        if (done) done();
        return;
    }
    QList<std::function<void()>>& waiting = m_backgroundReads[{object.get(), key}];
    waiting.append(std::move(done));
    // Later callers for the same relationship join the list and share the read that the first one
    // started.
    if (waiting.size() == 1) startBackgroundRead(object, relationship, 0);
}

void HVXManagedObjectContext::startBackgroundRead(const Pointer& object,
                                                  const HVXRelationshipDescription& relationship,
                                                  int attempt) {
    BackgroundRead read;
    read.object = object;
    read.address = object.get();
    read.relationship = &relationship;
    // Taken before the read is queued, so a save that begins while it waits its turn is noticed
    // too.
    read.savesBefore = m_store->savesBegun();
    read.attempt = attempt;
    // The row and the entity are picked out here, on the object's thread, because the worker must
    // not touch the object.
    const qint64 row = object->m_objectID.row();
    const HVXEntityDescription* entity = &object->entity();
    std::weak_ptr<HVXManagedObjectContext*> context = m_self;
    if (!m_backgroundReading)
        m_backgroundReading = std::make_unique<HVXDispatchQueue>("HVXManagedObjectContext reads");
    m_backgroundReading->async([store = m_store, entity, row, context,
                                read = std::move(read)]() mutable {
        // The context has gone and let go of m_self, so the query would serve nobody.
        if (context.expired()) return;
        HVXError error;
        // One query: the store's lock is taken once, so a long read of another thread cannot
        // come between the destinations' list and their rows.
        read.read = store->fetchDestinationObjectRows(*entity, *read.relationship, row,
                                                      &read.destinationRows, &error);
        read.rows.reserve(read.destinationRows.size());
        // The row numbers are taken from the rows themselves, so both lists come from the same
        // state of the store.
        for (const HVXStoreRow& destination : read.destinationRows)
            read.rows.append(destination.row);
        if (!read.read)
            HVXLog(QStringLiteral("cannot read %1.%2: %3")
                       .arg(entity->name(), read.relationship->name, error.localizedDescription()));
        HVXDispatchQueue::mainAsync([context, read = std::move(read)]() mutable {
            // The context goes on the main thread only, so it cannot go while this runs.
            if (const auto alive = context.lock()) (*alive)->tookBackgroundRead(std::move(read));
        });
    });
}

// Runs on the main thread and either takes the rows in, reads again or falls back to reading in
// place. In each case the waiting callbacks are called in the end.
void HVXManagedObjectContext::tookBackgroundRead(BackgroundRead read) {
    const QString& key = read.relationship->name;
    const Pointer object = read.object.lock();
    // A relationship read meanwhile stands; rows read before a save may name destinations it
    // deleted, and are read again.
    if (object && !object->m_loadedToMany.contains(key)) {
        // If the count was 4 at the start and is 5 now, a save has begun in between and the rows
        // are not used.
        if (read.read && m_store->savesBegun() == read.savesBefore) {
            // Attempts are numbered from 0, so after the first read up to three more go to the
            // worker; if the fourth is stale as well, the main thread reads for itself. A failed
            // read goes there directly.
            takeInToMany(*object, *read.relationship, read.rows, read.destinationRows);
        } else if (read.read && read.attempt < kStaleReadsReadAgain) {
            startBackgroundRead(object, *read.relationship, read.attempt + 1);
            // Leaves the callbacks waiting for the new read.
            return;
        } else {
            object->ensureToManyLoaded(key);
        }
    }
    // Taken out before they are called, so a callback that asks for the same relationship starts a
    // fresh entry.
    const QList<std::function<void()>> waiting = m_backgroundReads.take({read.address, key});
    for (const std::function<void()>& done : waiting)
        if (done) done();
}

// Lets the store choose rows where it can, then corrects the result for unsaved edits, sorts it
// and cuts it to the limit. Failures to find the entity or to read give no list, which differs
// from an empty one.
std::optional<QList<HVXManagedObjectContext::Pointer>> HVXManagedObjectContext::executeFetch(
    const HVXFetchRequest& request, HVXError* error) {
    const HVXEntityDescription* entity = model().entity(request.entityName);
    if (!entity) {
        HVXError::set(error, HVXCocoaErrorDomain, HVXStoreFetchError,
                      {{HVXLocalizedDescriptionKey,
                        QStringLiteral("No entity named '%1'.").arg(request.entityName)}});
        return std::nullopt;
    }
    QString condition;
    QVariantList parameters;
    const bool compiled =
        !request.predicate || request.predicate->toSql(*entity, &condition, &parameters);
    // A predicate that cannot be put into SQL may have left half a condition behind. With both
    // cleared, the rows of the entity are all read and the predicate is tested on the objects.
    if (!compiled) {
        condition.clear();
        parameters.clear();
    }
    QList<HVXStoreRow> rows;
    if (!m_store->fetchRows(*entity, condition, parameters, &rows, error)) return std::nullopt;

    auto matches = [&](const Pointer& object) {
        return !request.predicate || request.predicate->evaluate([&](const QString& keyPath) {
            return valueForKeyPath(*object, keyPath);
        });
    };
    QList<Pointer> result;
    QSet<HVXManagedObject*> seen;
    for (const Pointer& object : materialize(*entity, rows)) {
        if (object->isDeleted() || seen.contains(object.get())) continue;
        // The store's answer holds for a clean object. A changed one may have matched by its
        // stored values and no longer match by its present ones.
        if ((!compiled || object->hasChanges()) && !matches(object)) continue;
        seen.insert(object.get());
        result.append(object);
    }
    // Changed objects the stored rows no longer describe, and unsaved ones.
    for (const QList<Pointer>* changed : {&m_updated, &m_inserted}) {
        // This finds the reverse case: objects whose edits make them match although the stored row
        // does not, and inserted ones that have no row. seen keeps out those found above.
        for (const Pointer& object : *changed) {
            if (&object->entity() != entity || seen.contains(object.get()) || !matches(object))
                continue;
            seen.insert(object.get());
            result.append(object);
        }
    }
    // Sorting happens here and not in the query because unsaved values take part. It is stable, so
    // objects equal in each key keep their order.
    if (!request.sortDescriptors.isEmpty()) {
        std::stable_sort(result.begin(), result.end(), [&](const Pointer& a, const Pointer& b) {
            for (const HVXSortDescriptor& descriptor : request.sortDescriptors) {
                const int order = compareForSort(valueForKeyPath(*a, descriptor.key),
                                                 valueForKeyPath(*b, descriptor.key));
                if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
            }
            return false;
        });
    }
    // The limit comes last. Applied in the query, it could cut off rows that belong to the front
    // after merging and sorting. Zero or less means no limit.
    if (request.fetchLimit > 0 && result.size() > request.fetchLimit)
        result.resize(request.fetchLimit);
    return result;
}

std::optional<qint64> HVXManagedObjectContext::countForFetch(const HVXFetchRequest& request,
                                                             HVXError* error) {
    // Without a predicate the store counts its rows, and this context's unsaved inserts and
    // deletions are added and taken off: no object is read.
    const HVXEntityDescription* entity = model().entity(request.entityName);
    if (entity && !request.predicate) {
        qint64 stored = 0;
        if (!m_store->countRows(*entity, &stored, error)) return std::nullopt;
        const auto ofEntity = [entity](const Pointer& object) {
            return &object->entity() == entity;
        };
        // With 100 stored rows, 3 unsaved inserts and 2 unsaved deletions the count is 101, and a
        // limit of 50 makes it 50. m_deleted has no unsaved objects, so nothing is taken off that
        // was not counted.
        const qint64 count = stored +
                             std::count_if(m_inserted.begin(), m_inserted.end(), ofEntity) -
                             std::count_if(m_deleted.begin(), m_deleted.end(), ofEntity);
        return request.fetchLimit > 0 ? std::min<qint64>(count, request.fetchLimit) : count;
    }
    // Needs the objects themselves because of the predicate. An unknown entity comes this way too,
    // and executeFetch() sets the error.
    const std::optional<QList<Pointer>> objects = executeFetch(request, error);
    if (!objects) return std::nullopt;
    return objects->size();
}

// Follows a dotted path one step at a time through to-one relationships. A to-many gives its count
// as the last step and nil in the middle of a path; a missing destination gives nil, or an invalid
// QVariant.
QVariant HVXManagedObjectContext::valueForKeyPath(const HVXManagedObject& object,
                                                  const QString& keyPath) {
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    const QString key = dot < 0 ? keyPath : keyPath.left(dot);
    const HVXEntityDescription& entity = object.entity();
    if (const HVXRelationshipDescription* relationship = entity.relationship(key)) {
        if (relationship->isToMany) {
            return dot < 0 ? QVariant(qlonglong(object.objects(key).size())) : QVariant();
        }
        const Pointer destination = object.object(key);
        if (dot < 0) return destination ? QVariant::fromValue(destination->objectID()) : QVariant();
        return destination ? valueForKeyPath(*destination, keyPath.mid(dot + 1)) : QVariant();
    }
    // An attribute ends the path, so anything after a dot has nothing to apply to and gives nil.
    if (entity.attribute(key)) return dot < 0 ? object.value(key) : QVariant();
    const QByteArray name = key.toUtf8();
    // Keys the entity does not describe may still be Qt properties of the subclass; an unknown
    // name gives an invalid QVariant.
    return dot < 0 ? object.property(name.constData()) : QVariant();
}

bool HVXManagedObjectContext::hasChanges() const {
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

QList<HVXManagedObjectContext::Pointer> HVXManagedObjectContext::insertedObjects() const {
    return m_inserted;
}
QList<HVXManagedObjectContext::Pointer> HVXManagedObjectContext::updatedObjects() const {
    return m_updated;
}
QList<HVXManagedObjectContext::Pointer> HVXManagedObjectContext::deletedObjects() const {
    return m_deleted;
}

bool HVXManagedObjectContext::save(HVXError* error) {
    // Listeners hear of the edits before the save. Edits they make in answer are in the lists by
    // the time hasChanges() looks, and are saved along.
    processPendingChanges();
    if (!hasChanges()) return true;
    const bool saved = m_parent ? pushToParent(error) : saveToStore(error);
    // After a failure the lists and states stay as they were, so the save can be tried again.
    if (saved) {
        markSaved();
        emit didSave();
    }
    return saved;
}

// Gathers the changes into one record and hands it to the store in a single call. The context
// itself is changed only after that has succeeded.
bool HVXManagedObjectContext::saveToStore(HVXError* error) {
    HVXStoreChanges changes;
    for (const QList<Pointer>* list : {&m_inserted, &m_updated}) {
        for (const Pointer& object : *list) {
            HVXStoreObjectChange change;
            change.entity = &object->entity();
            change.objectID = object->m_objectID;
            change.isInsert = object->isInserted();
            for (const HVXAttributeDescription& attribute : change.entity->attributes()) {
                // A new row needs each attribute, an existing one just those edited since the last
                // save.
                if (change.isInsert || object->m_changedKeys.contains(attribute.name)) {
                    change.attributes.insert(attribute.name,
                                             object->primitiveValue(attribute.name));
                }
            }
            for (const HVXRelationshipDescription& relationship : change.entity->relationships()) {
                if (!change.isInsert && !object->m_changedKeys.contains(relationship.name))
                    continue;
                // A link with a foreign key is written from the side that stores it. A to-many
                // whose inverse is to-one adds nothing here, as the key lies with the destination.
                if (model().storesForeignKey(*change.entity, relationship)) {
                    // Without a destination a null ID is sent, which is how a cleared relationship
                    // differs from one left out as unchanged.
                    const Pointer destination = object->object(relationship.name);
                    change.foreignKeys.insert(relationship.name, destination
                                                                     ? destination->m_objectID
                                                                     : HVXManagedObjectID());
                } else if (isManyToMany(model(), *change.entity, relationship)) {
                    const auto changed = object->m_toManyChanges.find(relationship.name);
                    if (changed == object->m_toManyChanges.end()) continue;
                    // Destinations that no longer exist are left out, as they have no ID to send.
                    const auto ids = [](const auto& destinations) {
                        QList<HVXManagedObjectID> list;
                        for (const auto& weak : destinations)
                            if (const Pointer destination = weak.lock())
                                list.append(destination->m_objectID);
                        return list;
                    };
                    change.joined.insert(relationship.name, ids(changed->value.joined));
                    change.left.insert(relationship.name, ids(changed->value.left));
                }
            }
            changes.changes.append(change);
        }
    }
    for (const Pointer& object : std::as_const(m_deleted))
        changes.deletions.append(object->m_objectID);

    QHash<HVXManagedObjectID, qint64> rows;
    // Returning here leaves temporary IDs and the registry untouched.
    if (!m_store->save(changes, &rows, error)) return false;
    for (const Pointer& object : std::as_const(m_inserted)) {
        const HVXManagedObjectID temporary = object->m_objectID;
        object->m_objectID = HVXManagedObjectID::permanent(
            m_store->identifier(), object->entity().name(), rows.value(temporary));
        // The ID is the key of the registry, so the object is filed again under the new one.
        m_objects.remove(temporary);
        m_objects.insert(object->m_objectID, object);
        // Lets objectRegisteredForID() still answer for the temporary ID, which a child context or
        // a caller may have kept.
        m_savedRows.insert(temporary.temporaryNumber(), object->m_objectID.row());
        object->didReceivePermanentID(temporary);
    }
    return true;
}

// Copies the changes into records and lets the parent apply them on its own queue. Nothing reaches
// the store until the parent is saved there in turn.
bool HVXManagedObjectContext::pushToParent(HVXError*) {
    QList<PushedObject> pushed;
    for (const QList<Pointer>* list : {&m_inserted, &m_updated}) {
        for (const Pointer& object : *list) {
            PushedObject record;
            record.entity = &object->entity();
            record.objectID = object->m_objectID;
            record.isInsert = object->isInserted();
            for (const HVXAttributeDescription& attribute : record.entity->attributes()) {
                if (record.isInsert || object->m_changedKeys.contains(attribute.name)) {
                    record.attributes.insert(attribute.name,
                                             object->primitiveValue(attribute.name));
                }
            }
            for (const HVXRelationshipDescription& relationship : record.entity->relationships()) {
                if (!record.isInsert && !object->m_changedKeys.contains(relationship.name))
                    continue;
                if (relationship.isToMany) {
                    QList<HVXManagedObjectID> ids;
                    // To-many relationships are sent as whole lists, unlike the joined and left
                    // pairs of saveToStore(); the parent works out the difference.
                    for (const Pointer& destination : object->objects(relationship.name)) {
                        ids.append(destination->m_objectID);
                    }
                    record.toMany.insert(relationship.name, ids);
                } else {
                    const Pointer destination = object->object(relationship.name);
                    record.toOne.insert(relationship.name, destination ? destination->m_objectID
                                                                       : HVXManagedObjectID());
                }
            }
            pushed.append(record);
        }
    }
    QList<HVXManagedObjectID> deletions;
    for (const Pointer& object : std::as_const(m_deleted)) deletions.append(object->m_objectID);
    // Waiting is needed because the block refers to the two local lists, and because markSaved()
    // must not run before the parent has the changes.
    m_parent->performAndWait([&] { m_parent->applyPushedObjects(pushed, deletions); });
    return true;
}

// Goes through the records twice and then through the deletions. The first pass sees to it that
// the objects exist, so that in the second a new object can refer to one further down the list.
void HVXManagedObjectContext::applyPushedObjects(const QList<PushedObject>& objects,
                                                 const QList<HVXManagedObjectID>& deletions) {
    QHash<HVXManagedObjectID, Pointer> targets;
    for (const PushedObject& record : objects) {
        Pointer target = objectRegisteredForID(record.objectID);
        if (!target && record.isInsert) {
            target = makeObject(model(), record.entity->name());
            target->m_context = this;
            // The target takes over the child's temporary ID, so both contexts mean the same
            // object by it. insertObject() would have given it another.
            target->m_objectID = record.objectID;
            target->m_state = HVXManagedObject::State::Inserted;
            registerObject(target);
            m_inserted.append(target);
            m_pendingInserted.append(target);
            m_noticed.insert(target.get());
        } else if (!target) {
            // An update of a row that the parent has not read yet fetches it first.
            target = existingObjectWithID(record.objectID);
        }
        if (target) targets.insert(record.objectID, target);
    }
    auto resolve = [&](const HVXManagedObjectID& id) -> Pointer {
        if (id.isNull()) return nullptr;
        if (Pointer found = targets.value(id)) return found;
        return existingObjectWithID(id);
    };
    for (const PushedObject& record : objects) {
        const Pointer target = targets.value(record.objectID);
        if (!target) continue;
        for (auto it = record.attributes.begin(); it != record.attributes.end(); ++it) {
            // Read before the slot is overwritten, for the undo step that objectDidChange()
            // registers for plain attributes.
            const QVariant old = target->primitiveValue(it.key());
            // setValue() would not do, as it refuses archived attributes; these arrive here as
            // bytes.
            target->setPrimitiveValue(it.key(), it.value());
            // Both the decoded object and the mark of a saved archive belong to the old value. If
            // the decoded one stayed, archivedObject() would go on returning it instead of
            // decoding the new bytes.
            target->m_decoded.remove(it.key());
            target->m_savedArchives.remove(it.key());
            objectDidChange(*target, it.key(), old);
            target->changed(it.key());
        }
        for (auto it = record.toOne.begin(); it != record.toOne.end(); ++it) {
            // The full setter is used, so the parent's inverse sides follow. A null ID resolves to
            // null and clears the relationship.
            target->setObject(it.key(), resolve(it.value()));
        }
        for (auto it = record.toMany.begin(); it != record.toMany.end(); ++it) {
            QList<Pointer> wanted;
            for (const HVXManagedObjectID& id : it.value()) {
                if (Pointer destination = resolve(id)) wanted.append(destination);
            }
            // If the parent has 1 and 2 and the child sent 2 and 3, then 1 is removed, 2 is left
            // alone and 3 is added, so the parent notes just two changes for its own save.
            for (const Pointer& current : target->objects(it.key())) {
                if (!wanted.contains(current)) target->removeObject(it.key(), current);
            }
            for (const Pointer& destination : wanted) target->addObject(it.key(), destination);
        }
    }
    // Deletions follow the edits, so links are in their new state when delete rules are applied.
    // An unregistered temporary ID has no row to fetch and is passed over.
    for (const HVXManagedObjectID& id : deletions) {
        if (Pointer target = objectRegisteredForID(id)
                                 ? objectRegisteredForID(id)
                                 : (id.isTemporaryID() ? nullptr : existingObjectWithID(id))) {
            deleteObject(target);
        }
    }
    schedulePendingChanges();
}

// Makes the saved state the new starting point. It needs the lists still filled and, after a save
// to the store, the permanent IDs already given, since released archives are found again by row.
void HVXManagedObjectContext::markSaved() {
    for (const Pointer& object : std::as_const(m_deleted)) {
        m_objects.remove(object->m_objectID);
        // A deleted object that somebody still holds reads nothing more from the store and can no
        // longer be undeleted.
        object->m_context = nullptr;
    }
    for (const QList<Pointer>* list : {&m_inserted, &m_updated}) {
        for (const Pointer& object : *list) {
            object->m_state = HVXManagedObject::State::Clean;
            object->m_changedKeys.clear();
            object->m_toManyChanges.clear();
            // Archives saved to the store are read from it again when asked for; those pushed
            // to a parent are kept once, decoded (primitiveValue makes the bytes again).
            QList<QString> decodedKeys;
            // The keys are collected first, because releaseSavedArchive() takes entries out of
            // m_decoded and would move the ones being walked.
            for (const auto& decoded : object->m_decoded) {
                if (decoded.value) decodedKeys.append(decoded.key);
            }
            for (const QString& key : std::as_const(decodedKeys)) {
                if (m_parent) {
                    // The row in the store is not up to date until the parent saves, so the
                    // decoded object must stay as the one source of the value.
                    object->setPrimitiveValue(key, QVariant());
                } else {
                    object->releaseSavedArchive(key);
                }
            }
        }
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}
