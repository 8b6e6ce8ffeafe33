#pragma once
/*
 * HVXSongsArtworkLoader: the artwork strips of the song list's visible rows, loaded in the
 * background one file at a time.
 *
 * The table reports the rows it shows (setVisibleRows). A row that comes into view and whose
 * song (or queue row) has artwork but no strip yet gets a load; a row that leaves the view has
 * its load cancelled. Loads are keyed by the row's object, not its row number, so sorting and
 * filtering do not confuse them. Everything about the song is read on the main thread (its file
 * path, whether it has artwork); the worker reads the file's picture by path only and makes the
 * strip; the strip is stored on the main thread, unless the load was cancelled meanwhile. A file
 * read without a picture marks the song as having no artwork; a file whose tag or picture does
 * not read leaves it as it was (what it has is unknown) and is not read again while the loader
 * lives. Main thread only, apart from the reader, which runs on the loader's worker.
 */
#include <QHash>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class HVXArrayController;

class HVXSongsArtworkLoader : public QObject {
    Q_OBJECT
public:
    using Object = std::shared_ptr<QObject>;
    // Reads a file's first picture: null when it has none, nothing when it could not be read;
    // called on the worker.
    using Reader = std::function<std::optional<QImage>(const QString& path)>;

    explicit HVXSongsArtworkLoader(QObject* parent = nullptr);
    // Cancels what is queued and waits for the load under way.
    ~HVXSongsArtworkLoader() override;

    void setReader(Reader reader) { m_reader = std::move(reader); }
    void setVisibleRows(const QList<Object>& rows);
    // Loads queued or running.
    qsizetype pendingCount() const { return m_loads.size(); }
    // Blocks until the worker is idle (tests, benchmarks); results still arrive as events.
    void waitForWorker() { m_worker.waitForDone(); }

    bool needsArtwork(const Object& row) const;

signals:
    void artworkLoaded(const std::shared_ptr<QObject>& row);
    // The song's file was read and holds no picture where its song said it had one: sent just
    // before the song is told so.
    void artworkFoundMissing(const std::shared_ptr<QObject>& row);

private:
    void start(const Object& row);
    void finish(const Object& row, const std::shared_ptr<std::atomic_bool>& cancelled,
                const std::optional<QImage>& strip);

    Reader m_reader;
    QThreadPool m_worker;
    QHash<const QObject*, std::shared_ptr<std::atomic_bool>> m_loads;
    // Rows whose file could not be read; held weakly, checked against the row on look-up.
    QHash<const QObject*, std::weak_ptr<QObject>> m_unread;
};
