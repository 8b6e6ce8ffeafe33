#pragma once
/*
 * A managed-object context: a scratch pad of objects read from a store or inserted, with an
 * identity map (one object per ID), the set of unsaved changes and saving.
 *
 * - A root context saves straight into its SQLite store, in one transaction.
 * - A child context reads committed rows from the same store; its save pushes its changes into
 *   the parent context (on the parent's queue), which writes them on its own save. Objects the
 *   parent has inserted but not saved are not visible to the child.
 * - MainQueue contexts are used on the main thread; PrivateQueue contexts own a serial queue and
 *   are used only through perform/performAndWait; Confinement contexts stay on the thread that
 *   made them.
 *
 * Changes are announced by objectsDidChange when pending changes are processed: explicitly, on
 * save, and for main-queue contexts once per event-loop turn.
 */
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "HVXManagedObject.h"
#include "HVXManagedObjectID.h"
#include "HVXPredicate.h"
#include "HVXSQLiteStore.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXError.h"

struct HVXSortDescriptor {
    QString key;
    bool ascending = true;
};

struct HVXFetchRequest {
    QString entityName;
    std::optional<HVXPredicate> predicate;
    QList<HVXSortDescriptor> sortDescriptors;
    int fetchLimit = 0;  // 0: no limit
};

class HVXManagedObjectContext : public QObject {
    Q_OBJECT
public:
    using Pointer = HVXManagedObject::Pointer;
    enum class ConcurrencyType { MainQueue, PrivateQueue, Confinement };

    HVXManagedObjectContext(ConcurrencyType type, std::shared_ptr<HVXSQLiteStore> store);
    // The parent must outlive the child.
    HVXManagedObjectContext(ConcurrencyType type, HVXManagedObjectContext* parent);
    ~HVXManagedObjectContext() override;

    ConcurrencyType concurrencyType() const { return m_type; }
    HVXManagedObjectContext* parentContext() const { return m_parent; }
    const std::shared_ptr<HVXSQLiteStore>& store() const { return m_store; }
    const HVXManagedObjectModel& model() const { return m_store->model(); }

    // Runs the block on the context's queue: later for perform, at once (waiting) for
    // performAndWait. Contexts without a queue of their own run it on the calling thread.
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()>& block);

    // A new object of the entity, inserted; nullptr for an unknown entity.
    Pointer insertNewObject(const QString& entityName);
    // Inserts an object made with makeObject (no context yet).
    void insertObject(const Pointer& object);
    // An object of the entity in no context, for scratch use; it is never saved.
    static Pointer makeObject(const HVXManagedObjectModel& model, const QString& entityName);
    void deleteObject(const Pointer& object);

    Pointer objectRegisteredForID(const HVXManagedObjectID& id) const;
    // The object for the ID, read from the store when not registered; nullptr with the error
    // when there is no such object.
    Pointer existingObjectWithID(const HVXManagedObjectID& id, HVXError* error = nullptr);
    // The ID for a URI of this context's store; a null ID otherwise.
    HVXManagedObjectID managedObjectIDForURIRepresentation(const QUrl& uri) const;

    // Reads the destinations of a saved object's to-many relationship on a worker thread, then
    // takes them in on the main thread as a first read of objects(key) would, and runs done there.
    // A relationship already read, or with nothing to read, runs done at once; one read meanwhile
    // is kept as read, and one whose rows a save may have changed since is read again on the
    // worker (in place once saves have come during a few reads in a row). Reads run one at a time,
    // in the order asked. Main-queue contexts only; other contexts read at once.
    void readToManyInBackground(const Pointer& object, const QString& key,
                                std::function<void()> done);

    std::optional<QList<Pointer>> executeFetch(const HVXFetchRequest& request,
                                               HVXError* error = nullptr);
    std::optional<qint64> countForFetch(const HVXFetchRequest& request, HVXError* error = nullptr);

    bool hasChanges() const;
    QList<Pointer> insertedObjects() const;
    QList<Pointer> updatedObjects() const;
    QList<Pointer> deletedObjects() const;

    bool save(HVXError* error = nullptr);
    void processPendingChanges();
    // Counts the changes of the context's objects as they are made (values, relationships,
    // inserts, deletes), before any is announced: a value read from them holds while it stays.
    quint64 changeCount() const { return m_changeCount; }

    // Undo registration; an inverse action is handed to the registrar while it is enabled.
    // Attribute and relationship changes, inserts and deletes (until saved) are undoable.
    using UndoRegistrar = std::function<void(std::function<void()> inverse)>;
    void setUndoRegistrar(UndoRegistrar registrar) { m_undoRegistrar = std::move(registrar); }
    bool isUndoRegistrationEnabled() const { return m_undoEnabled; }
    void setUndoRegistrationEnabled(bool enabled) { m_undoEnabled = enabled; }
    // Runs the block with the context's undo registration off (just the block without a
    // context): for changes that mirror the world outside the store (a file's tags), which the
    // user's undo must not take back.
    static void performWithoutUndo(HVXManagedObjectContext* context,
                                   const std::function<void()>& block);

    // The value of a key path ("song.name") of an object: attributes, relationships, and
    // Qt properties of the entity's class.
    static QVariant valueForKeyPath(const HVXManagedObject& object, const QString& keyPath);

signals:
    void objectsDidChange(const QList<HVXManagedObject::Pointer>& inserted,
                          const QList<HVXManagedObject::Pointer>& updated,
                          const QList<HVXManagedObject::Pointer>& deleted);
    void didSave();

private:
    friend class HVXManagedObject;
    struct PushedObject;

    void objectDidChange(HVXManagedObject& object, const QString& key, const QVariant& oldValue);
    Pointer materialize(const HVXEntityDescription& entity, const HVXStoreRow& row);
    // The objects of rows read together, in their order.
    QList<Pointer> materialize(const HVXEntityDescription& entity, const QList<HVXStoreRow>& rows);
    Pointer resolveToOne(const HVXManagedObject& object,
                         const HVXRelationshipDescription& relationship);
    void loadToMany(const HVXManagedObject& object, const HVXRelationshipDescription& relationship);
    // Takes in the destinations of a to-many relationship, read from the store: their store rows,
    // and the whole rows of those not registered yet (or of all of them).
    void takeInToMany(const HVXManagedObject& object,
                      const HVXRelationshipDescription& relationship, const QList<qint64>& rows,
                      const QList<HVXStoreRow>& destinationRows);
    struct BackgroundRead;
    void startBackgroundRead(const Pointer& object, const HVXRelationshipDescription& relationship,
                             int attempt);
    void tookBackgroundRead(BackgroundRead read);
    void registerObject(const Pointer& object);
    // Called at every change: counts it and schedules its announcement.
    void schedulePendingChanges();
    bool saveToStore(HVXError* error);
    bool pushToParent(HVXError* error);
    void applyPushedObjects(const QList<PushedObject>& objects,
                            const QList<HVXManagedObjectID>& deletions);
    void markSaved();
    void deleteRecursively(const Pointer& object, QSet<HVXManagedObject*>& visiting);
    void registerUndo(std::function<void()> inverse);
    // Takes back a deletion not yet saved.
    void undeleteObject(const Pointer& object);

    ConcurrencyType m_type;
    std::shared_ptr<HVXSQLiteStore> m_store;
    HVXManagedObjectContext* m_parent = nullptr;
    std::unique_ptr<HVXDispatchQueue> m_queue;

    QHash<HVXManagedObjectID, Pointer> m_objects;
    // The store row an object got on its save, by its temporary number: a temporary ID handed
    // out before the save still finds its object.
    QHash<qint64, qint64> m_savedRows;
    QList<Pointer> m_inserted;
    QList<Pointer> m_updated;
    QList<Pointer> m_deleted;
    QList<Pointer> m_pendingInserted;
    QList<Pointer> m_pendingUpdated;
    QList<Pointer> m_pendingDeleted;
    QSet<const HVXManagedObject*> m_noticed;  // objects already in a pending list
    bool m_pendingScheduled = false;
    quint64 m_changeCount = 0;
    UndoRegistrar m_undoRegistrar;
    bool m_undoEnabled = true;
    // What waits for each to-many relationship being read on a worker, by object and key.
    QHash<std::pair<const HVXManagedObject*, QString>, QList<std::function<void()>>>
        m_backgroundReads;
    // Gone with the context: a read that ends after it finds no one to take it in.
    std::shared_ptr<HVXManagedObjectContext*> m_self =
        std::make_shared<HVXManagedObjectContext*>(this);
    // Runs those reads one at a time, in the order asked: the list a user waits for, asked
    // first, does not share the processor with reads asked after it.
    std::unique_ptr<HVXDispatchQueue> m_backgroundReading;
};
