/*
 * Hands out song stores by name, opens a store when its main context is first needed, and creates
 * the entities kept in it. The registry holds weak references, so a store lives only as long as
 * its callers keep it. Creation and library look-ups go through managedObjectContext, which on
 * first use opens the file, wires change notices and undo to this object, and adds a library
 * collection if none is found. The typed creators share newObjectInEntityWithName and yield null
 * when the store cannot be opened.
 */
#include "HVXDatabase.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <atomic>
#include <mutex>

#include "HVXDataCollection.h"
#include "HVXDataCuePoint.h"
#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "HVXDataSongEnergySegment.h"
#include "HVXDataSongKeySegment.h"
#include "HVXDataSongWaveform.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

// The lock guards the stores and the presenter. The path switch is atomic instead because
// databaseWithName reads it, through HVXDatabaseLocation, while already holding this non-recursive
// lock.
struct Registry {
    std::mutex lock;
    QHash<QString, std::weak_ptr<HVXDatabase>> stores;
    std::atomic<bool> usesLegacyPath{false};
    std::function<void(const HVXError&)> presenter;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// XDG_DATA_HOME counts only when absolute; unset, empty or relative values fall back to the home
// folder, such as /home/u/.local/share.
QString dataFolder() {
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Gives null both for a null object and for one of another class, so a failed creation passes
// through the typed creators as null.
template <class T>
std::shared_ptr<T> typed(const HVXManagedObject::Pointer& object) {
    return std::dynamic_pointer_cast<T>(object);
}

}  // namespace

void CDErrorLog(const QString& message, const HVXError& error) {
    HVXLog(QStringLiteral("%1 Error: %2").arg(message, error.localizedDescription()));
    QStringList info;
    for (auto it = error.userInfo().begin(); it != error.userInfo().end(); ++it) {
        info << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    }
    HVXLog(QStringLiteral("Info: {%1}").arg(info.join(QStringLiteral("; "))));
    for (const QVariant& detailed :
         error.userInfo().value(QStringLiteral("NSDetailedErrors")).toList()) {
        HVXLog(QStringLiteral("\t%1").arg(detailed.value<HVXError>().localizedDescription()));
    }
}

// One lock spans look-up and insertion, so two threads asking for the same name get the same
// object. An unknown name and an expired entry both lock to null, and the insert then replaces the
// stale entry. "Collection10" becomes the file "Collection10.hvxdb".
std::shared_ptr<HVXDatabase> HVXDatabase::databaseWithName(const QString& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (std::shared_ptr<HVXDatabase> existing = r.stores.value(name).lock()) return existing;
    auto store = withFileName(name + QLatin1Char('.') + HVXDatabaseFileExtension);
    r.stores.insert(name, store);
    return store;
}

std::shared_ptr<HVXDatabase> HVXDatabase::sharedDatabase() { return databaseWithName(HVX_DB_NAME); }
std::shared_ptr<HVXDatabase> HVXDatabase::BlendoraDatabase() {
    return databaseWithName(BLENDORA_DB_NAME);
}

QUrl HVXDatabase::HVXDatabaseLocation(const QString& fileName) {
    return QUrl::fromLocalFile(QDir(usesLegacyAppSupportPath() ? legacyParentURL().toLocalFile()
                                                               : parentURL().toLocalFile())
                                   .filePath(fileName));
}

// The suffix is written out here and in the four methods below. It must stay equal to
// HVXDatabaseFileExtension, which databaseWithName uses, or these URLs would name other files than
// the stores do.
QUrl HVXDatabase::HVXDatabaseURL() {
    return HVXDatabaseLocation(HVX_DB_NAME + QStringLiteral(".hvxdb"));
}
QUrl HVXDatabase::HVX5DatabaseURL() {
    return HVXDatabaseLocation(HVX_5_DB_NAME + QStringLiteral(".hvxdb"));
}
QUrl HVXDatabase::HVX6DatabaseURL() {
    return HVXDatabaseLocation(HVX_6_DB_NAME + QStringLiteral(".hvxdb"));
}
QUrl HVXDatabase::HVX7DatabaseURL() {
    return HVXDatabaseLocation(HVX_7_DB_NAME + QStringLiteral(".hvxdb"));
}
QUrl HVXDatabase::HVX8DatabaseURL() {
    return HVXDatabaseLocation(HVX_8_DB_NAME + QStringLiteral(".hvxdb"));
}

bool HVXDatabase::usesLegacyAppSupportPath() { return registry().usesLegacyPath; }

// Affects only locations worked out afterwards: a store already made keeps the URL it was given.
void HVXDatabase::setUsesLegacyAppSupportPath(bool legacy) { registry().usesLegacyPath = legacy; }

QUrl HVXDatabase::parentURL() {
    return QUrl::fromLocalFile(dataFolder() + QLatin1Char('/') + HVXDatabaseBundleIdentifier +
                               QLatin1Char('/'));
}

QUrl HVXDatabase::legacyParentURL() {
    return QUrl::fromLocalFile(dataFolder() + QStringLiteral("/Harmovexia/"));
}

void HVXDatabase::setErrorPresenter(std::function<void(const HVXError&)> presenter) {
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().presenter = std::move(presenter);
}

HVXDatabase::HVXDatabase(const QUrl& url) : m_url(url) {}

// Bypasses the registry, so two calls with one file name give two separate objects on the same
// file.
std::shared_ptr<HVXDatabase> HVXDatabase::withFileName(const QString& fileName) {
    return std::make_shared<HVXDatabase>(HVXDatabaseLocation(fileName));
}

HVXDatabase::~HVXDatabase() {
    // Destroying a thread that is still joinable would terminate the process, so its work is
    // awaited first.
    if (m_pathLookUpsPreparation.joinable()) m_pathLookUpsPreparation.join();
    // The context's handlers and undo registrar capture this object. Left to member destruction,
    // the context would outlive the undo manager and the path cache, which are declared after it.
    m_context.reset();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.stores.find(name());
    // This object's own weak reference has expired by now. An entry that is still alive belongs to
    // a successor made under the same name in the meantime, and must stay.
    if (found != r.stores.end() && found.value().expired()) r.stores.erase(found);
}

QString HVXDatabase::name() const { return QFileInfo(path()).completeBaseName(); }

std::shared_ptr<const HVXManagedObjectModel> HVXDatabase::managedObjectModel() const {
    return HVXDataModel();
}

std::shared_ptr<HVXSQLiteStore> HVXDatabase::persistentStoreCoordinator(HVXError* error) {
    // A failed open leaves m_store null, so the next call tries again. The error is filled only by
    // a call that really opens the file.
    if (!m_store) m_store = openStore(true, error);
    return m_store;
}

HVXManagedObjectContext* HVXDatabase::managedObjectContext() {
    if (!m_context) m_context = makeMainContext();
    return m_context.get();
}

std::unique_ptr<HVXManagedObjectContext> HVXDatabase::makeMainContext() {
    HVXError openError;
    std::shared_ptr<HVXSQLiteStore> store = persistentStoreCoordinator(&openError);
    if (!store) {
        HVXError error(
            QStringLiteral("YOUR_ERROR_DOMAIN"), 9999,
            {{HVXLocalizedDescriptionKey, QStringLiteral("Failed to initialize the store")},
             {HVXLocalizedFailureReasonKey,
              QStringLiteral("There was an error building up the data file.")},
             {HVXUnderlyingErrorKey, QVariant::fromValue(openError)}});
        CDErrorLog(QStringLiteral("Opening the database failed."), openError);
        // The presenter is copied under the lock but called after its release, so it may look up a
        // store or install another presenter without deadlocking.
        std::function<void(const HVXError&)> presenter;
        {
            std::lock_guard<std::mutex> guard(registry().lock);
            presenter = registry().presenter;
        }
        if (presenter) presenter(error);
        return nullptr;
    }
    auto context = std::make_unique<Context>(Context::ConcurrencyType::MainQueue, store);
    QObject::connect(context.get(), &Context::objectsDidChange, this,
                     [this](const auto&, const auto&, const auto& deleted) {
                         managedObjectContextChanged(deleted);
                     });
    QObject::connect(context.get(), &Context::didSave, this,
                     [this, main = context.get()] { forgetSavedDeletions(*main); });
    context->setUndoRegistrar(
        [this](std::function<void()> inverse) { m_undoManager.registerUndo(std::move(inverse)); });
    // The new context is passed in directly: libraryCollection() would call
    // managedObjectContext(), which has no context stored yet and would start this method again.
    if (!libraryCollectionInContext(context.get())) {
        context->processPendingChanges();
        // Earlier changes are processed before registration goes off, and the insertion before it
        // comes back on, so creating the library does not become an undo step.
        m_undoManager.disableUndoRegistration();
        HVXManagedObject::Pointer library = context->insertNewObject(HVXCollectionEntityName);
        library->setValue(QStringLiteral("name"), QStringLiteral("Library"));
        library->setValue(QStringLiteral("isLibrary"), true);
        context->processPendingChanges();
        m_undoManager.enableUndoRegistration();
        HVXError error;
        // A failed save is only logged; the context is still returned, with the new library
        // unsaved in it.
        if (!context->save(&error)) {
            HVXLog(QStringLiteral("Error saving database after creating library collection: %1")
                       .arg(error.localizedDescription()));
        }
    }
    return context;
}

std::unique_ptr<HVXManagedObjectContext> HVXDatabase::newChildContext() {
    Context* main = managedObjectContext();
    if (!main) return nullptr;
    return std::make_unique<Context>(Context::ConcurrencyType::PrivateQueue, main);
}

// Asks only an existing context, so the question does not open the store.
bool HVXDatabase::hasChanges() { return m_context && m_context->hasChanges(); }

bool HVXDatabase::save(HVXError* error) {
    if (!commitEditing()) {
        HVXLog(QStringLiteral("%1 Unable to commit editing before saving")
                   .arg("-[HVXDatabase save:]"));
        return false;
    }
    Context* context = managedObjectContext();
    // Without a context the caller's error stays untouched; makeMainContext has already logged and
    // presented the cause.
    if (!context) return false;
    HVXError saveError;
    if (!context->save(&saveError)) {
        CDErrorLog(QStringLiteral("Saving the database failed."), saveError);
        HVXError::set(error, saveError);
        return false;
    }
    return true;
}

HVXManagedObject::Pointer HVXDatabase::newObjectInEntityWithName(const QString& entityName,
                                                                 Context* context,
                                                                 const QVariantMap& values) {
    // The main context is required even for objects meant for no context. Without this check, a
    // failed open would reach the overload below as a null context and produce a detached object
    // instead of null.
    if (!managedObjectContext() || entityName.isEmpty() ||
        !managedObjectModel()->entity(entityName)) {
        return nullptr;
    }
    HVXManagedObject::Pointer object =
        context ? context->insertNewObject(entityName)
                : HVXManagedObjectContext::makeObject(*managedObjectModel(), entityName);
    for (auto it = values.begin(); it != values.end(); ++it) object->setValue(it.key(), it.value());
    return object;
}

HVXManagedObject::Pointer HVXDatabase::newObjectInEntityWithName(const QString& entityName,
                                                                 const QVariantMap& values) {
    return newObjectInEntityWithName(entityName, managedObjectContext(), values);
}

std::shared_ptr<HVXDataSong> HVXDatabase::newSong() {
    return typed<HVXDataSong>(newObjectInEntityWithName(HVXSongEntityName));
}
std::shared_ptr<HVXDataCollection> HVXDatabase::newCollection() {
    return typed<HVXDataCollection>(newObjectInEntityWithName(HVXCollectionEntityName));
}
std::shared_ptr<HVXDataSongKeySegment> HVXDatabase::newKeySegment() {
    return typed<HVXDataSongKeySegment>(newObjectInEntityWithName(HVXKeySegmentEntityName));
}
std::shared_ptr<HVXDataSongEnergySegment> HVXDatabase::newEnergySegment() {
    return typed<HVXDataSongEnergySegment>(newObjectInEntityWithName(HVXEnergySegmentEntityName));
}
std::shared_ptr<HVXDataCuePoint> HVXDatabase::newCuePoint() {
    return typed<HVXDataCuePoint>(newObjectInEntityWithName(HVXCuePointEntityName));
}
std::shared_ptr<HVXDataSongWaveform> HVXDatabase::newDataSongWaveform() {
    return typed<HVXDataSongWaveform>(newObjectInEntityWithName(HVXWaveformEntityName));
}

std::shared_ptr<HVXDataSong> HVXDatabase::newSongWithContext(
    Context* context, const std::shared_ptr<HVXDataCollection>& collection) {
    auto song = typed<HVXDataSong>(newObjectInEntityWithName(HVXSongEntityName, context));
    if (song && collection) collection->addSong(song);
    return song;
}

std::shared_ptr<HVXDataSong> HVXDatabase::newLibrarySong() {
    std::shared_ptr<HVXDataSong> song = newSong();
    // A null song is ignored there. If no library is found, the song still exists in the main
    // context, but in no collection.
    addLibrarySong(song);
    return song;
}

std::shared_ptr<HVXDataSong> HVXDatabase::tempSong() {
    // The explicit nullptr matters: leaving the argument out picks the overload that inserts into
    // the main context, where the song would be saved.
    return typed<HVXDataSong>(newObjectInEntityWithName(HVXSongEntityName, nullptr));
}

std::shared_ptr<HVXDataSongWaveform> HVXDatabase::tempWaveformWithWaveform(
    std::shared_ptr<HVXCoding> waveform) {
    auto entity =
        typed<HVXDataSongWaveform>(newObjectInEntityWithName(HVXWaveformEntityName, nullptr));
    if (entity) entity->setObject(std::move(waveform));
    return entity;
}

std::shared_ptr<HVXDataCollection> HVXDatabase::libraryCollectionInContext(Context* context) {
    if (!context) return nullptr;
    HVXError error;
    const auto found = context->executeFetch(
        {HVXCollectionEntityName,
         HVXPredicate::compare(QStringLiteral("isLibrary"), HVXPredicate::Operator::Equal, true),
         {},
         0},
        &error);
    if (!found) {
        HVXLog(QStringLiteral("%1 %2").arg("-[HVXDatabase libraryCollectionInContext:]",
                                           error.localizedDescription()));
        return nullptr;
    }
    // Null can mean no library or a failed fetch, and only the failure is logged. If several
    // collections match, the last one fetched is used.
    return found->isEmpty() ? nullptr : typed<HVXDataCollection>(found->last());
}

std::shared_ptr<HVXDataCollection> HVXDatabase::libraryCollection() {
    return libraryCollectionInContext(managedObjectContext());
}

void HVXDatabase::addLibrarySong(const std::shared_ptr<HVXDataSong>& song) {
    if (!song) return;
    if (std::shared_ptr<HVXDataCollection> library = libraryCollection()) library->addSong(song);
}
