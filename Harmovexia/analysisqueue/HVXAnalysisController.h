#pragma once
/*
 * HVXAnalysisController: the analysis queue, one per application. It owns the queue rows
 * (files, in the order added) and an operation queue as wide as the machine has processors, on
 * which one HVXAnalysisOperation per row runs. It turns file URLs and stored songs into rows,
 * matches new rows against the song store before anything is analysed, starts and cancels the
 * analysis, handles each operation's start and finish, and, once the queue has run empty, saves
 * the DJ collections and sends the analytics counts. It keeps the saved queue
 * ("SavedQueueState", HVXSavedQueue.h) in step.
 *
 * - Main thread throughout. Only the store lookup of queueing runs on a worker thread: it reads
 *   the song rows straight from the store file (no objects of the main context) and hands a
 *   path-to-ID map back to the main thread, which adds the songs inserted and not yet saved; it
 *   also looks for the rows' files, so that the main thread resolves only moved ones.
 * Operation-count changes may arrive on any thread and only post the queue-change step to the main
 * thread, one at a time: a pause or start of thousands of rows is one step, not one a row.
 * - Derived state (isAnalyzing, isDone, statusText, analyzeButtonTitle, startButtonAction) is
 *   announced through the NOTIFY signals at the points where it changes.
 * - Store failures during queueing are logged; the row is then analysed (or left as it is),
 *   never a crash.
 * - "HVXAnalysisControllerDidAnalyzeFile" is posted (object the controller) after each file
 *   analysed successfully.
 * - Songs the reanalysis shortcut inserted (artist "Processing") leave the library again when
 *   their analysis fails for good (status 3 or 5), as a cancelled run's new song does.
 * - A row whose file is gone, unreadable or no file any more when its run ends without results
 *   leaves the queue (its run stores nothing): the files of one turn of the event loop are told
 *   to the user at once through the application delegate.
 * - Results reach the disk soon: the store (and the saved queue, while rows are pending) is saved
 *   a few seconds after a song is stored, coalesced over a burst, and at once when the queue runs
 *   empty (HVXSaveScheduler).
 * - The saved queue names every row whose work is not on disk: the rows still pending, and the
 *   rows analysed since the store was last saved. A quit or a crash at any moment therefore
 *   leaves each row either in the saved store or in the saved queue. A paused queue keeps its
 *   waiting rows saved; the file goes once nothing is pending and every result is saved.
 * - A song stored and never analysed waits for its analysis: the songs the reanalysis shortcut
 *   stores a slice at a time are saved before the queue that names them, so the next launch
 *   queues again every such song the saved queue does not name, and a file handed over whose
 *   song is one of them is analysed, not taken as done.
 * - A pause is the user's (toggleAnalysis while analysing): the saved queue says so, and its rows
 *   wait at the next launch until the analysis is started. A pause ends when operations are
 *   added again; other cancels (a quit, an unreachable service) leave the rows to run at launch.
 */
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "HVXAnalysisControllerInterfaces.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXManagedObjectID.h"
#include "platform/musiclibrary/ITLibrary.h"

class HVXAnalysisFile;
class HVXAnalysisOperation;
class HVXDataCollection;
class HVXDataSong;
class HVXDatabase;
class HVXiTunesPlaylistWindowController;
class HVXOperationQueue;
class HVXSaveScheduler;
class HVXSavedQueueState;

inline const QString HVXAnalysisControllerDidAnalyzeFileNotification =
    QStringLiteral("HVXAnalysisControllerDidAnalyzeFile");

class HVXAnalysisController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
    Q_PROPERTY(bool canStartAnalysis READ canStartAnalysis NOTIFY canStartAnalysisChanged)
    Q_PROPERTY(bool isDone READ isDone NOTIFY isDoneChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString analyzeButtonTitle READ analyzeButtonTitle NOTIFY analyzeButtonTitleChanged)
    Q_PROPERTY(bool isQueueingFiles READ isQueueingFiles NOTIFY queueingFilesChanged)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY cancelledChanged)

public:
    using Row = std::shared_ptr<HVXAnalysisFile>;
    using Rows = QList<Row>;
    using Songs = QList<std::shared_ptr<HVXDataSong>>;
    // What the start button does.
    enum class StartButtonAction { StartAnalysis, CancelAnalysis };

    // Works on the given store; null: the shared main store.
    explicit HVXAnalysisController(std::shared_ptr<HVXDatabase> database = {},
                                   QObject* parent = nullptr);
    // Cancels what runs and waits for it, serving its main-thread steps meanwhile.
    ~HVXAnalysisController() override;

    // The parts of the application it talks to; null restores the stand-in (no player).
    void setApplicationDelegate(std::shared_ptr<HVXAnalysisApplicationDelegate> delegate);
    void setSidebarSelection(std::shared_ptr<HVXAnalysisSidebarSelection> selection);
    void setMissingFilesWindow(std::shared_ptr<HVXMissingFilesWindow> window);
    void setAudioPlayer(std::shared_ptr<HVXAnalysisPlayer> player);

    // Adding files. addFileURLs offers each URL to the reanalysis shortcut and makes rows of the
    // rest; addURLsToAnalyze does the same after expanding folders (searched on a worker thread,
    // so their rows come after the call); addFilesToAnalyze makes rows only. Each works a slice
    // of files at a main-loop turn (the first in the call), and queues what it made at the end:
    // the store is saved and the saved queue written once for the shortcut's songs, and once for
    // the other rows.
    void addFileURLs(const QList<QUrl>& urls,
                     const std::shared_ptr<HVXDataCollection>& collection = {});
    void addURLsToAnalyze(const QList<QUrl>& urls,
                          const std::shared_ptr<HVXDataCollection>& collection = {});
    void addFilesToAnalyze(const QList<QUrl>& urls,
                           const std::shared_ptr<HVXDataCollection>& collection = {});
    // How long the main thread makes rows before it serves the events that wait (one row a turn
    // at the least).
    void setRowMakingSlice(qint64 milliseconds) { m_rowMakingSliceMs = milliseconds; }
    void reanalyzeSongs(const Songs& songs);

    // Drops, dragged rows and the add-files commands (HVXAnalysisControllerAdding.cpp). The
    // window is the parent of the panels and dialogs they show.
    enum class DragOperation { None, Copy };
    static constexpr std::chrono::milliseconds kDropQueueingDelay{100};
    // The answer for a drag over the song table (the table's drop highlight follows it through
    // tableHoverChanged); a drag from that table itself is refused, and so is one of music-library
    // tracks none of which is a file (told from a list small enough to read during the drag).
    DragOperation validateDrop(const QMimeData& data, bool fromSameTable);
    // Takes the drag's file URLs, else its file names, else its music-library tracks, and queues
    // them kDropQueueingDelay later, or once the lists are read (off the main thread, the queue
    // queueing meanwhile). NO when it holds none of these, or (with a beep) when analysis cannot
    // start.
    bool handleDrop(const QMimeData& data,
                    const std::shared_ptr<HVXDataCollection>& collection = {});
    // The drag data of the rows at indexes whose file exists (null without indexes).
    std::unique_ptr<QMimeData> writeRows(const QList<int>& indexes) const;
    void addFiles(QWidget* window);
    void importFromiTunes(QWidget* window);
    void showAddFilesDialog(QWidget* window);
    // Queues the playable local song files of the playlists, each once, under the name of the
    // last playlist that holds it. Each playlist with a file at hand gets its collection at once:
    // songs the queue has already analysed join it now, the queue's waiting rows when they are
    // done, and the other files once analysed. A report says what was done (importReport).
    void addiTunesPlaylistsToAnalyze(const QList<ITLibPlaylistPtr>& playlists);
    // "1 song", "%1 songs".
    static QString songCount(qint64 count);
    // The last import's report, shown in the "playlistImportReport" message box.
    const QString& importReport() const { return m_importReport; }
    // Cancels and removes the given rows whose operation is still in the queue.
    void removeSongs(const Rows& rows);

    void startAnalysis();
    void cancelAnalysis();
    // Pauses a running analysis, else starts it.
    void toggleAnalysis();
    // The user paused the queue and has not started it since.
    bool isPaused() const { return m_paused; }

    bool isAnalyzing() const;
    bool canStartAnalysis() const;
    bool isDone() const;
    QString statusText() const;
    QString analyzeButtonTitle() const;
    // The title while nothing is analysed, also shown before any queue is attached.
    static QString idleAnalyzeButtonTitle();
    StartButtonAction startButtonAction() const { return m_startButtonAction; }
    const Rows& files() const { return m_files; }
    // Replaces the rows as they stand, queueing and cancelling nothing (the analysis-queue
    // folder's edits).
    void setFiles(Rows files);
    bool isQueueingFiles() const { return m_queueingCount > 0; }
    bool isCancelled() const { return m_cancelled; }
    const QHash<QUrl, QString>& playlistNamesBySongURL() const { return m_playlistNamesBySongURL; }
    void setPlaylistNamesBySongURL(const QHash<QUrl, QString>& names) {
        m_playlistNamesBySongURL = names;
    }
    HVXOperationQueue& analysisQueue() { return *m_analysisQueue; }

    // The saved queue.
    static QString queueStateFilePath();
    // Writes the pending rows and the rows whose results the store has not saved yet, or deletes
    // the file when there are none.
    void saveQueueState();
    std::shared_ptr<HVXSavedQueueState> previouslySavedQueueState() const;
    void deleteQueueState();
    // Reads and deletes the file, then queues its files and songs again, and the files of stored
    // songs never analysed that it does not name: songs stored for files handed over, whose
    // queue a crash lost (the store is searched off the main thread).
    void loadPreviouslyQueuedFiles();

signals:
    void filesChanged();
    void isAnalyzingChanged();
    void canStartAnalysisChanged();
    void isDoneChanged();
    void statusTextChanged();
    void analyzeButtonTitleChanged();
    void queueingFilesChanged();
    void cancelledChanged();
    void startButtonActionChanged();
    // The song table's row at this index needs redrawing.
    void rowNeedsDisplay(qsizetype index);
    // The song table and the sidebar need redrawing.
    void needsDisplay();
    // The song table's drop highlight.
    void tableHoverChanged(bool hovered);

private:
    // Queueing (HVXAnalysisControllerQueueing.cpp). Rows are made in slices of at most
    // m_rowMakingSliceMs on the main thread, the first at once, so small drops finish in the call.
    static constexpr qint64 kRowMakingSliceMs = 6;
    struct RowMaking;
    // savedBookmarks: the saved queue's bookmarks of the URLs, kept saved until their rows exist.
    // Rows of a paused queue are made to wait.
    enum class Start { Analysis, Waiting };
    void makeRowsFor(const QList<QUrl>& urls, const std::shared_ptr<HVXDataCollection>& collection,
                     QHash<QUrl, QByteArray> savedBookmarks, Start start = Start::Analysis);
    void addReanalysisRows(const Songs& songs, Start start);
    // Makes rows of the files of the stored songs never analysed, except the songs and files the
    // saved queue named (their rows come from it); their matching takes each song to analyse.
    void queueUnanalyzedSongs(QSet<QUrl> savedSongs, QSet<QString> savedPaths, Start start);
    // Appends a row to the queue for each song whose file is there, each file once: a row of the
    // same file gives way, unless it is in analysis (the song then gets none). rowsByBookmark
    // holds the queue's rows and takes the new ones; songs without their file join missing.
    Rows appendReanalysisRows(const Songs& songs, QHash<QByteArray, Row>& rowsByBookmark,
                              Songs& missing);
    // Shows the missing-files window with the songs, unless there are none.
    void showMissingSongs(const Songs& missing);
    void makeRows(const std::shared_ptr<RowMaking>& making, const QElapsedTimer& slice);
    // The saved bookmarks of the rows still to be made, in their order.
    QList<QByteArray> savedBookmarksNotMadeYet() const;
    // Each file of a hand-over is offered to the reanalysis shortcut (a slice at a time, the first
    // at once), then the files it left become rows, with their folders expanded or not.
    enum class Expansion { None, Folders };
    struct ShortcutOffer;
    void offerToShortcut(const QList<QUrl>& urls,
                         const std::shared_ptr<HVXDataCollection>& collection, Expansion expansion);
    void offerSlice(const std::shared_ptr<ShortcutOffer>& offer, const QElapsedTimer& slice);
    // The song the shortcut inserts for a new file, to be re-analysed; null when it leaves it.
    std::shared_ptr<HVXDataSong> reanalysisShortcut(const QUrl& url, const ShortcutOffer& offer);
    // Rows of the files a folder search found, or of the paths given.
    void addFoundFiles(const QStringList& paths,
                       const std::shared_ptr<HVXDataCollection>& collection);
    void queueAnalysisOperationsForFiles(const Rows& rows);
    void startQueueing(Rows rows);
    // A row's file as found off the main thread.
    struct FoundFile;
    // Rows whose files are stored songs take them, a slice of rows at a turn; then the others
    // are queued.
    struct StoredSongMatching;
    void matchStoredSongs(const std::shared_ptr<StoredSongMatching>& matching);
    // found: the rows' files by index, when they were looked for. Rows that are queued and in the
    // queue, and have no operation yet, get one each.
    void finishQueueing(const Rows& rows, const QList<FoundFile>& found);
    // The queue's rows that have no operation.
    QSet<const HVXAnalysisFile*> rowsWithoutOperation() const;
    // The row's file as found off the main thread, when it was found where its bookmark says.
    static const FoundFile* foundInPlace(const HVXAnalysisFile& row, const QList<FoundFile>& found,
                                         qsizetype index);
    // Saves the store; a failure is logged. Whether it was saved.
    bool saveStoreOrLog();
    // Makes the row Completed with the stored song when its file is in the store; a stored song
    // never analysed becomes the song the row analyses. realPath: the file's real path when it
    // was read off the main thread, else null.
    bool matchStoredSong(HVXAnalysisFile& row, const QString& path, const QString& realPath);
    // The song of the file at path: the song at the path, else, for a link, the song at the file
    // it leads to (its real path).
    std::shared_ptr<HVXDataSong> storedSongForFile(const QString& path, const QString& realPath);
    void addSongToCollections(const std::shared_ptr<HVXDataSong>& song, const HVXAnalysisFile& row);
    // The collections of that name, a new one when there is none.
    QList<std::shared_ptr<HVXDataCollection>> playlistCollections(const QString& name);
    // The queue's rows by the paths of their files.
    QHash<QString, Row> queuedRowsByPath() const;
    void showImportReport(const QString& report);

    // Operations (HVXAnalysisController.cpp).
    void analysisOperationDidStart(HVXAnalysisOperation& operation);
    void analysisOperationWillFinish(HVXAnalysisOperation& operation);
    // The row's status and the library's changes at the end of its operation's run.
    void finishRow(HVXAnalysisOperation& operation);
    // Any thread: posts the main-thread step unless it is posted already.
    void postOperationCountChange();
    void operationCountChanged();
    void queueChanged();
    void queueStateChanged();
    void saveTraktorDB();
    void saveRekordboxDB();
    // The scheduled save: the store, then the pending rows while the queue runs.
    void saveResults();
    void removeSongFromLibrary(const std::shared_ptr<HVXDataSong>& song);
    // Why the row's file can no longer be analysed; None while it can.
    static HVXFileRefusal refusalOfRowFile(HVXAnalysisFile& row);
    // Takes the row out of the queue and has the user told at the next turn.
    void dropRow(const Row& row, HVXFileRefusal refusal);
    void redrawRow(const HVXAnalysisFile& row);
    // The sending row's tags arrived.
    void redrawRowWithTags();

    // Each row making and each queueing holds the queue busy until it ends.
    void beginQueueing();
    void endQueueing();
    void setCancelled(bool cancelled);
    void setStartButtonAction(StartButtonAction action);
    void announceIsAnalyzing();
    void announceFiles();

    std::shared_ptr<HVXDatabase> m_database;
    std::unique_ptr<HVXOperationQueue> m_analysisQueue;
    std::unique_ptr<HVXSaveScheduler> m_saveScheduler;
    std::shared_ptr<HVXAnalysisApplicationDelegate> m_appDelegate;
    std::shared_ptr<HVXAnalysisSidebarSelection> m_sidebar;
    std::shared_ptr<HVXMissingFilesWindow> m_missingFilesWindow;
    std::shared_ptr<HVXAnalysisPlayer> m_audioPlayer;
    // Made on the first import (shared: their classes stay out of this header).
    class PlaylistDelegate;
    std::shared_ptr<PlaylistDelegate> m_playlistDelegate;
    std::shared_ptr<HVXiTunesPlaylistWindowController> m_playlistWindow;
    // The window the import was started from: the playlist window centres on it.
    QPointer<QWidget> m_importAnchor;
    QString m_importReport;
    Rows m_files;
    QHash<QUrl, QString> m_playlistNamesBySongURL;
    // Songs the reanalysis shortcut inserted and that have not been analysed yet.
    Songs m_placeholderSongs;
    // Rows taken out of the queue whose user has not been told yet.
    HVXRefusedFiles m_droppedFiles;
    // The rows analysed since the store last saved every change.
    QHash<const HVXAnalysisFile*, Row> m_unsavedResults;
    bool m_cancelled = false;
    bool m_paused = false;
    std::atomic<bool> m_operationCountChangePosted{false};
    int m_queueingCount = 0;
    qint64 m_rowMakingSliceMs = kRowMakingSliceMs;
    // The row makings under way.
    QList<std::shared_ptr<RowMaking>> m_rowMakings;
    // Set while operations were added since the queue last ran empty and not cancelled since:
    // the emptying of such a run saves the DJ collections.
    bool m_runSinceEmptying = false;
    StartButtonAction m_startButtonAction = StartButtonAction::StartAnalysis;
    std::vector<HVXNotificationObserver> m_observers;
    // Lets work that comes back to the main thread notice that the controller is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
