#include "HVXAnalysisFolder.h"

#include <QSet>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"

namespace {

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

bool containsEqual(const HVXAnalysisRows& rows, const HVXAnalysisFile& row) {
    return std::any_of(rows.begin(), rows.end(),
                       [&row](const auto& other) { return other->isEqual(row); });
}

}  // namespace

bool HVXSetsHaveIdenticalObjects(const HVXAnalysisRows* a, const HVXAnalysisRows* b) {
    if (a == b) return true;
    const HVXAnalysisRows empty;
    const HVXAnalysisRows& first = a ? *a : empty;
    const HVXAnalysisRows& second = b ? *b : empty;
    if (first.size() != second.size()) return false;
    QSet<const HVXAnalysisFile*> members;
    for (const auto& row : second) members.insert(row.get());
    return std::all_of(first.begin(), first.end(),
                       [&members](const auto& row) { return members.contains(row.get()); });
}

HVXAnalysisFolder::HVXAnalysisFolder(QObject* parent) : QObject(parent) {}

HVXAnalysisFolder::~HVXAnalysisFolder() { setAnalysisArrayController(nullptr); }

QString HVXAnalysisFolder::name() const { return tr("Analysis Queue"); }

QList<std::shared_ptr<HVXDataSong>> HVXAnalysisFolder::songs() const {
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const auto& row : m_rows)
        if (row->song()) songs.append(row->song());
    return songs;
}

void HVXAnalysisFolder::setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) {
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
    controllerRowsChanged();
}

void HVXAnalysisFolder::controllerRowsChanged() {
    const HVXAnalysisRows arranged = withoutRepeats(m_controller->files());
    if (!HVXSetsHaveIdenticalObjects(&m_rows, &arranged)) setRows(arranged);
}

void HVXAnalysisFolder::setRows(const HVXAnalysisRows& newRows) {
    const HVXAnalysisRows rows = withoutRepeats(newRows);
    if (HVXSetsHaveIdenticalObjects(&m_rows, &rows)) return;
    const bool wasEmpty = m_rows.isEmpty();
    m_rows = rows;
    emit rowsChanged();
    if (wasEmpty != m_rows.isEmpty()) emit statusStringChanged();
    if (!m_controller) return;
    const HVXAnalysisRows arranged = m_controller->files();
    HVXAnalysisRows files;
    for (const auto& row : arranged)
        if (containsEqual(rows, *row)) files.append(row);
    bool changed = files.size() != arranged.size();
    for (const auto& row : rows)
        if (!containsEqual(arranged, *row)) {
            files.append(row);
            changed = true;
        }
    if (changed) m_controller->setFiles(files);
}

void HVXAnalysisFolder::removeAnalyzedSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) {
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
