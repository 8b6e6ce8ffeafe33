/*
 * Keeps the folder's rows and the queue controller's rows in step without the two updating each
 * other forever. Changes from the controller go through controllerRowsChanged to showRows, which
 * never writes back. Changes made on the folder go through setRows, which updates the folder first
 * and then passes the controller only the difference. Both paths drop null and repeated rows and
 * stop early when the folder already holds the same objects.
 */
#include "HVXAnalysisFolder.h"

#include <QSet>
#include <algorithm>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"

namespace {

// Keeps the first occurrence of each object, in the given order. Repeats are found by pointer, so
// two objects with equal bookmarks both stay.
HVXAnalysisRows withoutRepeats(const HVXAnalysisRows& rows) {
    QSet<const HVXAnalysisFile*> seen;
    HVXAnalysisRows unique;
    for (const auto& row : rows)
        if (row && !seen.contains(row.get())) {
            seen.insert(row.get());
            unique.append(row);
        }
    return unique;
}

// The rows' bookmarks: rows are equal when their bookmarks are.
QSet<QByteArray> bookmarksOf(const HVXAnalysisRows& rows) {
    QSet<QByteArray> bookmarks;
    bookmarks.reserve(rows.size());
    for (const auto& row : rows) bookmarks.insert(row->bookmarkData());
    return bookmarks;
}

}  // namespace

bool HVXSetsHaveIdenticalObjects(const HVXAnalysisRows* a, const HVXAnalysisRows* b) {
    if (a == b) return true;
    const HVXAnalysisRows empty;
    const HVXAnalysisRows& first = a ? *a : empty;
    const HVXAnalysisRows& second = b ? *b : empty;
    // Equal counts plus one-way membership prove equality only for lists without repeats: [x, x]
    // against [x, y] would pass. The callers here remove repeats first. Order is not compared, so
    // a mere re-sorting counts as no change.
    if (first.size() != second.size()) return false;
    QSet<const HVXAnalysisFile*> members;
    for (const auto& row : second) members.insert(row.get());
    return std::all_of(first.begin(), first.end(),
                       [&members](const auto& row) { return members.contains(row.get()); });
}

HVXAnalysisFolder::HVXAnalysisFolder(QObject* parent) : QObject(parent) {}

// Goes through the setter so that the controller's signals are disconnected while the folder's
// members still exist.
HVXAnalysisFolder::~HVXAnalysisFolder() { setAnalysisArrayController(nullptr); }

QString HVXAnalysisFolder::name() const { return tr("Analysis Queue"); }

QList<std::shared_ptr<HVXDataSong>> HVXAnalysisFolder::songs() const {
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const auto& row : m_rows)
        if (row->song()) songs.append(row->song());
    return songs;
}

qsizetype HVXAnalysisFolder::songCount() const {
    return std::count_if(m_rows.begin(), m_rows.end(),
                         [](const auto& row) { return row->song() != nullptr; });
}

void HVXAnalysisFolder::setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    // Songs are matched by object. The result keeps the order of the folder's rows, and a given
    // song that has no row adds nothing.
    QSet<const HVXDataSong*> kept;
    for (const auto& song : songs) kept.insert(song.get());
    HVXAnalysisRows rows;
    for (const auto& row : m_rows)
        if (!row->song() || kept.contains(row->song().get())) rows.append(row);
    setRows(rows);
}

QString HVXAnalysisFolder::statusString() const {
    return m_rows.isEmpty() ? tr("Empty") : tr("Done");
}

void HVXAnalysisFolder::setAnalysisArrayController(HVXAnalysisController* controller) {
    if (controller == m_controller) return;
    if (m_controller) disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (!controller) return;
    connect(controller, &HVXAnalysisController::filesChanged, this,
            &HVXAnalysisFolder::controllerRowsChanged);
    // Takes over the rows already present, since the signal only reports later changes.
    controllerRowsChanged();
}

void HVXAnalysisFolder::controllerRowsChanged() {
    const HVXAnalysisRows arranged = withoutRepeats(m_controller->files());
    if (!HVXSetsHaveIdenticalObjects(&m_rows, &arranged)) showRows(arranged);
}

void HVXAnalysisFolder::showRows(const HVXAnalysisRows& rows) {
    // Read before the rows are replaced, because the status text depends only on whether there are
    // rows and is announced only when that changes.
    const bool wasEmpty = m_rows.isEmpty();
    m_rows = rows;
    emit rowsChanged();
    if (wasEmpty != m_rows.isEmpty()) emit statusStringChanged();
}

void HVXAnalysisFolder::setRows(const HVXAnalysisRows& newRows) {
    const HVXAnalysisRows rows = withoutRepeats(newRows);
    if (HVXSetsHaveIdenticalObjects(&m_rows, &rows)) return;
    // The folder changes before the controller, so a filesChanged caused by setFiles below finds
    // the same objects here and ends without another round.
    showRows(rows);
    if (!m_controller) return;
    const HVXAnalysisRows arranged = m_controller->files();
    const QSet<QByteArray> kept = bookmarksOf(rows);
    const QSet<QByteArray> known = bookmarksOf(arranged);
    // Starts from the controller's own objects in their own order, then appends what it lacks.
    // With A, B, C in the controller and new rows C, D, the list becomes C and then C, D.
    HVXAnalysisRows files;
    for (const auto& row : arranged)
        if (kept.contains(row->bookmarkData())) files.append(row);
    bool changed = files.size() != arranged.size();
    for (const auto& row : rows)
        if (!known.contains(row->bookmarkData())) {
            files.append(row);
            changed = true;
        }
    // Skipped when nothing was added or removed, which leaves the controller's list alone.
    if (changed) m_controller->setFiles(files);
}

void HVXAnalysisFolder::removeAnalyzedSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    // A later insert replaces an earlier one, so of several rows for one song the last is the one
    // taken out.
    QHash<const HVXDataSong*, const HVXAnalysisFile*> rowOfSong;
    for (const auto& row : m_rows)
        if (row->song()) rowOfSong.insert(row->song().get(), row.get());
    QSet<const HVXAnalysisFile*> removed;
    for (const auto& song : songs)
        if (rowOfSong.contains(song.get())) removed.insert(rowOfSong.value(song.get()));
    HVXAnalysisRows rows;
    for (const auto& row : m_rows)
        if (!removed.contains(row.get())) rows.append(row);
    setRows(rows);
}
