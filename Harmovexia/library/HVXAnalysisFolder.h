#pragma once
/*
 * HVXAnalysisFolder: the "Analysis Queue" entry of the collections sidebar. It is a song
 * collection whose members are the analysis queue's rows, and it keeps its rows and the queue
 * controller's rows in step both ways:
 * - a change of the controller's rows that leaves the folder's rows not identical (by object
 *   identity, HVXSetsHaveIdenticalObjects) takes the controller's rows as the folder's;
 * - setRows() gives the controller the rows added and takes away the rows removed (compared by
 *   row equality, equal bookmarks); rows the controller already has stay untouched.
 * Through the collection interface songs() are the songs of its rows, and setSongs() keeps the
 * rows of the given songs and the rows that have no song yet. Its name is always
 * "Analysis Queue"; index and filter are kept, not interpreted. Main thread only.
 */
#include <QObject>
#include <QPointer>
#include <memory>

#include "store/HVXDataSongCollection.h"

class HVXAnalysisController;
class HVXAnalysisFile;

using HVXAnalysisRows = QList<std::shared_ptr<HVXAnalysisFile>>;

// YES when a and b are the same set, or hold the very same objects; NO when their counts differ
// or a member of a is not itself in b. A missing set counts as empty.
bool HVXSetsHaveIdenticalObjects(const HVXAnalysisRows* a, const HVXAnalysisRows* b);

class HVXAnalysisFolder : public QObject, public HVXDataSongCollection {
    Q_OBJECT
    Q_PROPERTY(QList<std::shared_ptr<HVXDataSong>> songs READ songs NOTIFY rowsChanged)
public:
    explicit HVXAnalysisFolder(QObject* parent = nullptr);
    ~HVXAnalysisFolder() override;

    QString name() const override;
    void setName(const QString& name) override { m_name = name; }
    qint16 index() const override { return m_index; }
    void setIndex(const qint16& index) override { m_index = index; }
    QString filter() const override { return m_filter; }
    void setFilter(const QString& filter) override { m_filter = filter; }
    bool isUserCollection() const override { return false; }
    bool shouldShowStatusColumn() const { return true; }
    QList<std::shared_ptr<HVXDataSong>> songs() const override;
    qsizetype songCount() const override;
    void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) override;

    // The rows, each once.
    const HVXAnalysisRows& rows() const { return m_rows; }
    void setRows(const HVXAnalysisRows& rows);
    // Takes out the row of each song (one row for a song with several); rows without a song and
    // songs without a row are left alone.
    void removeAnalyzedSongs(const QList<std::shared_ptr<HVXDataSong>>& songs);
    // "Empty" without rows, else "Done".
    QString statusString() const;

    HVXAnalysisController* analysisArrayController() const { return m_controller; }
    // Follows controller's rows from now on, taking them at once; null stops following.
    void setAnalysisArrayController(HVXAnalysisController* controller);

signals:
    void rowsChanged();
    void statusStringChanged();

private:
    // Takes the controller's rows as they are.
    void controllerRowsChanged();
    // Shows the rows without giving them to the controller.
    void showRows(const HVXAnalysisRows& rows);

    QString m_name;
    qint16 m_index = 0;
    HVXAnalysisRows m_rows;
    QPointer<HVXAnalysisController> m_controller;
    QString m_filter;
};
