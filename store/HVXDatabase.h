#pragma once
/*
 * HVXDatabase: the one object through which the program reaches a song store: its file, model,
 * main context (main thread), child contexts, saving, undo and the creation of songs,
 * collections, segments, cue points and waveforms. One object per store name, found through a
 * registry that does not keep it alive; the program uses the shared main store "Collection10".
 */
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "platform/foundation/HVXError.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

class HVXDataCollection;
class HVXDataCuePoint;
class HVXDataSong;
class HVXDataSongEnergySegment;
class HVXDataSongKeySegment;
class HVXDataSongWaveform;

inline const QString HVX_DB_NAME = QStringLiteral("Collection10");
inline const QString HVX_8_DB_NAME = QStringLiteral("Collection8");
inline const QString HVX_7_DB_NAME = QStringLiteral("Collection7");
inline const QString HVX_6_DB_NAME = QStringLiteral("Collection6");
inline const QString HVX_5_DB_NAME = QStringLiteral("Collection5");
inline const QString BLENDORA_DB_NAME = QStringLiteral("Blendora2");
inline const QString BLENDORA_1_DB_NAME = QStringLiteral("Blendora");
inline const QString HVXDatabaseFileExtension = QStringLiteral("hvxdb");

// Logs "<message> Error: <description>", "Info: <user info>" and each detailed error.
void CDErrorLog(const QString& message, const HVXError& error);

class HVXDatabase : public QObject, public std::enable_shared_from_this<HVXDatabase> {
    Q_OBJECT
public:
    using Context = HVXManagedObjectContext;

    static std::shared_ptr<HVXDatabase> databaseWithName(const QString& name);
    // The shared main store.
    static std::shared_ptr<HVXDatabase> sharedDatabase();
    static std::shared_ptr<HVXDatabase> BlendoraDatabase();

    static QUrl HVXDatabaseLocation(const QString& fileName);
    static QUrl HVXDatabaseURL();
    static QUrl HVX5DatabaseURL();
    static QUrl HVX6DatabaseURL();
    static QUrl HVX7DatabaseURL();
    static QUrl HVX8DatabaseURL();
    static bool usesLegacyAppSupportPath();
    static void setUsesLegacyAppSupportPath(bool legacy);
    // The store folder: the XDG data folder plus the program's identifier, or plus "Harmovexia"
    // while the legacy path is in use.
    static QUrl parentURL();
    static QUrl legacyParentURL();
    // How store errors reach the user; the application installs it.
    static void setErrorPresenter(std::function<void(const HVXError&)> presenter);

    explicit HVXDatabase(const QUrl& url);
    static std::shared_ptr<HVXDatabase> withFileName(const QString& fileName);
    ~HVXDatabase() override;

    const QUrl& URL() const { return m_url; }
    QString path() const { return m_url.toLocalFile(); }
    QString name() const;
    bool didMigrateFromEarlierVersion() const { return m_didMigrate; }

    std::shared_ptr<const HVXManagedObjectModel> managedObjectModel() const;
    // The opened store file; nullptr (with the error) when it cannot be opened.
    std::shared_ptr<HVXSQLiteStore> persistentStoreCoordinator(HVXError* error = nullptr);
    // The main context, made on first use with the library collection guaranteed; nullptr when
    // the store cannot be opened (the next call tries again).
    Context* managedObjectContext();
    // A private-queue context whose saves go into the main context.
    std::unique_ptr<Context> newChildContext();
    HVXUndoManager* undoManager() { return &m_undoManager; }
    bool hasChanges();
    bool commitEditing() { return true; }
    bool save(HVXError* error = nullptr);

    HVXManagedObject::Pointer newObjectInEntityWithName(const QString& entityName, Context* context,
                                                        const QVariantMap& values = {});
    HVXManagedObject::Pointer newObjectInEntityWithName(const QString& entityName,
                                                        const QVariantMap& values = {});
    std::shared_ptr<HVXDataSong> newSong();
    std::shared_ptr<HVXDataCollection> newCollection();
    std::shared_ptr<HVXDataSongKeySegment> newKeySegment();
    std::shared_ptr<HVXDataSongEnergySegment> newEnergySegment();
    std::shared_ptr<HVXDataCuePoint> newCuePoint();
    std::shared_ptr<HVXDataSongWaveform> newDataSongWaveform();
    std::shared_ptr<HVXDataSong> newSongWithContext(
        Context* context, const std::shared_ptr<HVXDataCollection>& collection);
    std::shared_ptr<HVXDataSong> newLibrarySong();
    // A song in no context, never saved.
    std::shared_ptr<HVXDataSong> tempSong();
    // A waveform entity in no context holding the given waveform object.
    std::shared_ptr<HVXDataSongWaveform> tempWaveformWithWaveform(
        std::shared_ptr<HVXCoding> waveform);

    std::shared_ptr<HVXDataCollection> libraryCollectionInContext(Context* context);
    std::shared_ptr<HVXDataCollection> libraryCollection();
    void addLibrarySong(const std::shared_ptr<HVXDataSong>& song);

private:
    std::unique_ptr<Context> makeMainContext();

    QUrl m_url;
    std::shared_ptr<HVXSQLiteStore> m_store;
    std::unique_ptr<Context> m_context;
    HVXUndoManager m_undoManager;
    bool m_didMigrate = false;
};
