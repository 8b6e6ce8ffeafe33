// The collection export of HVXDatabaseController: the CSV and JSON texts and the two commands.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSet>
#include <charconv>
#include <cmath>

#include "HVXDatabaseController.h"
#include "Harmovexia/formatting/HVXStringQuoting.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveFile.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"

namespace {

// A float as the double with the fewest digits that reads back as the same float, so JSON shows
// 124.3 rather than 124.30000305175781.
double shortestDouble(float value) {
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // float, and 32 characters hold that for any float. Parsing this text as a double, instead of
    // widening the float, is what drops the extra digits.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

// The items the export writes: stored and computed collections; the analysis queue's item (and
// anything else) is left out.
bool isExported(const HVXDataSongCollection& item) {
    return dynamic_cast<const HVXDataCollection*>(&item) ||
           dynamic_cast<const HVXDataSmartCollection*>(&item);
}

// One line per song in the collection's order, with no line feed after the last. A collection
// without songs gives an empty string, which CSVRepresentationForCollections relies on to leave it
// out.
QString csvRows(const HVXDataSongCollection& collection) {
    const QString collectionName = HVXCSVString(collection.name());
    QStringList rows;
    for (const std::shared_ptr<HVXDataSong>& song : collection.songs()) {
        const qint64 energy = HVXDataSongTags::displayedEnergy(*song);
        // QString::number ignores the user's locale, so the decimal mark is a point and cannot
        // split the column: a tempo of 124.3 becomes 124.30. An energy of 0 leaves the last field
        // empty but keeps its comma, so the row still has five fields.
        rows.append(collectionName + QLatin1Char(',') + HVXCSVString(song->name()) +
                    QLatin1Char(',') + HVXCSVString(HVXDataSongTags::displayedKey(*song)) +
                    QLatin1Char(',') + QString::number(double(song->tempo()), 'f', 2) +
                    QLatin1Char(',') + (energy ? QString::number(energy) : QString()));
    }
    return rows.join(QLatin1Char('\n'));
}

// The caller passes the path because it has already read it and found it not empty. The tempo must
// be finite, which the caller checks too. Unlike in the CSV rows, an energy of 0 is written as the
// number 0.
QJsonObject jsonSong(const HVXDataSong& song, const QString& path) {
    QJsonArray cueTimes;
    for (const std::shared_ptr<HVXDataCuePoint>& cue : song.sortedCuePoints())
        cueTimes.append(cue->time());
    return {
        {QStringLiteral("url"), path},
        {QStringLiteral("artist"), song.artist()},
        {QStringLiteral("album"), song.album()},
        {QStringLiteral("name"), song.name()},
        {QStringLiteral("key"), HVXDataSongTags::displayedKey(song)},
        {QStringLiteral("tempo"),
         shortestDouble(HVXTempoFormatter::sharedFormatter().displayedValueForTempo(song.tempo()))},
        {QStringLiteral("energy"), HVXDataSongTags::displayedEnergy(song)},
        {QStringLiteral("cuePoints"), cueTimes},
    };
}

QString itemNames(const HVXDatabaseController::Items& items) {
    QStringList names;
    for (const auto& item : items) names.append(item->name());
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Runs on the main thread for a failed conversion and on the export queue for a failed write, so
// it takes finished strings and reads nothing from the store.
void logExportFailure(bool json, const QString& names, const QString& failure) {
    HVXLog(QStringLiteral("exporting %1 collections %2 failed with error: %3")
               .arg(json ? QStringLiteral("json") : QStringLiteral("csv"), names, failure));
}

}  // namespace

QString HVXDatabaseController::CSVRepresentationForCollection(
    const HVXDataSongCollection& collection) {
    return csvRows(collection);
}

QString HVXDatabaseController::CSVRepresentationForCollections(const Items& items) {
    const QStringList header{tr("Collection name"), tr("File name"), tr("Key result"), tr("BPM"),
                             tr("Energy")};
    QStringList fields;
    for (const QString& title : header) fields.append(HVXCSVString(title));
    QStringList text{fields.join(QLatin1Char(','))};
    // A song in two exported collections gets a row under each, since every row names its
    // collection; the JSON export writes such a song once.
    for (const auto& item : items) {
        if (!isExported(*item)) continue;
        const QString rows = csvRows(*item);
        // Appending an empty text would leave a blank line in the joined result.
        if (!rows.isEmpty()) text.append(rows);
    }
    // The header line always ends with a line feed, the last row never.
    return text.size() == 1 ? text.first() + QLatin1Char('\n') : text.join(QLatin1Char('\n'));
}

std::optional<QString> HVXDatabaseController::JSONRepresentationForCollections(const Items& items) {
    // Songs already met, by object identity. A song listed by the library and two user collections
    // is written once, at its place in the first of them.
    QSet<const HVXDataSong*> written;
    QJsonArray songs;
    for (const auto& item : items) {
        if (!isExported(*item)) continue;
        for (const std::shared_ptr<HVXDataSong>& song : item->songs()) {
            if (written.contains(song.get())) continue;
            written.insert(song.get());
            const QString path = song->path();
            // Tested before the tempo, so a song without a path is left out and cannot fail the
            // export. A tempo that is not finite in a song with a path gives up the whole export,
            // not just that song.
            if (path.isEmpty()) continue;
            // JSON has no text for a tempo that is not a number.
            if (!std::isfinite(song->tempo())) {
                HVXLog(QStringLiteral("Can't convert songs to JSON"));
                return std::nullopt;
            }
            songs.append(jsonSong(*song, path));
        }
    }
    return QString::fromUtf8(QJsonDocument(songs).toJson(QJsonDocument::Indented));
}

void HVXDatabaseController::exportCollections(const Items& items) { exportItems(items, false); }

void HVXDatabaseController::exportCollectionsAsJSON(const Items& items) {
    exportItems(items, true);
}

void HVXDatabaseController::exportItems(const Items& items, bool json) {
    // The preset name below takes the first item, so there must be one.
    if (items.isEmpty()) return;
    auto* dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(json ? tr("JSON files (*.json)") : tr("CSV files (*.csv)"));
    dialog->setDefaultSuffix(json ? QStringLiteral("json") : QStringLiteral("csv"));
    dialog->setLabelText(QFileDialog::Accept, tr("Export"));
    dialog->setLabelText(QFileDialog::FileName, tr("Export as"));
    // Not the program's working folder, which a person never chose.
    dialog->setDirectory(QDir::homePath());
    const QString presetName = items.size() > 1 ? tr("All Collections") : items.first()->name();
    if (!presetName.isEmpty()) dialog->selectFile(presetName);
    // open() returns at once, so the lambda holds its own copy of the list, whose shared pointers
    // keep the items alive while the dialog is up. The text is made only when a file is chosen and
    // shows the songs as they are then; cancelling writes nothing.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, items, json](const QString& path) { writeExport(items, json, path); });
    dialog->open();
}

void HVXDatabaseController::writeExport(const Items& items, bool json, const QString& path) {
    const std::optional<QString> text =
        json ? JSONRepresentationForCollections(items) : CSVRepresentationForCollections(items);
    // Read here, on the main thread, because the queued block may log the names and must not touch
    // the items.
    const QString names = itemNames(items);
    if (!text) {
        const QString failure = tr("The songs could not be converted to JSON.");
        logExportFailure(json, names, failure);
        showExportFailure(path, failure);
        return;
    }
    if (!m_exportQueue) m_exportQueue = std::make_unique<HVXDispatchQueue>("HVXCollectionExport");
    // The block gets the finished bytes, so later changes to the store cannot reach the file. It
    // may use this because the destructor lets the queue finish before the object goes.
    m_exportQueue->async([this, json, names, path, bytes = text->toUtf8()] {
        HVXSaveFile file(path);
        // The steps run in order and stop at the first failure. A short write counts as one, so
        // commit, which puts the file in place, is reached only with all bytes written.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
            return;
        }
        const QString failure = file.errorString();
        logExportFailure(json, names, failure);
        // Widgets belong to the main thread, so the alert is queued to this object's event loop
        // instead of being shown from the worker.
        QMetaObject::invokeMethod(
            this, [this, path, failure] { showExportFailure(path, failure); },
            Qt::QueuedConnection);
    });
}

void HVXDatabaseController::waitForExports() {
    // The queue runs one block at a time in order, so an empty block returns only after the
    // exports queued before it. Without a queue nothing was ever exported. The alert for a failed
    // write comes later, when the event loop runs.
    if (m_exportQueue) m_exportQueue->sync([] {});
}

void HVXDatabaseController::showExportFailure(const QString& path, const QString& failure) {
    auto* alert = new QMessageBox(
        QMessageBox::Warning, tr("Harmovexia"),
        tr("The file \u201c%1\u201d could not be saved.").arg(QFileInfo(path).fileName()),
        QMessageBox::Ok, m_window);
    alert->setObjectName(QStringLiteral("exportFailureAlert"));
    alert->setInformativeText(failure);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Returns without waiting for an answer; the alert deletes itself once closed.
    alert->open();
}
