// Renaming a song's file after its key and tempo, and cleaning the decorations out of its tag.
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstring>

#include "HVXDataSong+Tags.h"
#include "HVXDataSong+TagsWriting.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/formatting/HVXStringComparing.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "TagFileAccess.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXFileMove.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

namespace HVXDataSongTags {
namespace {

// Puts a song's key and tempo into its file name, and strips such marks from its tag.
// updateFileIfNeeded writes the tag and then renames: renameFileIfNeeded takes the old marks off
// the current name, picks a pattern from the user's settings and hands the result to renameFileTo.
// There the name is checked and the file moved under a file lock; only after that do the song's
// path, the sidecar files and the tag item follow. cleanFileTagIfNeeded is a separate route that
// opens the tag, cleans its texts, saves at most once and then brings the song in line. A refused
// or failed move is logged and leaves the song's path alone.
QString withSuffix(const QString& name, const QString& suffix) {
    return name + QLatin1Char('.') + suffix;
}

// The sidecar files that follow an audio file.
const QStringList kSidecarExtensions = {QStringLiteral("asd"), QStringLiteral("alc")};

// Runs after the audio file has moved. A sidecar that cannot follow is logged and stays behind;
// the rename still counts as done.
void moveSidecars(const QString& oldPath, const QString& newPath) {
    for (const QString& extension : kSidecarExtensions) {
        const QString from = withSuffix(oldPath, extension);
        if (!HVXFilePath::exists(from)) continue;
        // The extension goes after the full file name, so "a.mp3" has the sidecar "a.mp3.asd", not
        // "a.asd".
        const QString to = withSuffix(newPath, extension);
        if (!HVXMoveFileWithoutReplacing(from, to)) {
            HVXLog(QStringLiteral("Could not move file: '%1' to: '%2' (%3)")
                       .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
}

// Cleans a text field that the tag has; answers the cleaned text, or nothing for no field.
std::optional<QString> cleanTextField(const QString& value, bool trimmingIfShort,
                                      const std::function<void(const QString&)>& setter,
                                      bool& changed) {
    // Null means the tag has no such field, and the empty result tells the caller to leave the
    // song's text alone. An empty but present field goes on and is cleaned like the rest.
    if (value.isNull()) return std::nullopt;
    const QString cleaned = HVXStringByRemovingTagFieldEnergy(
        HVXStringByRemovingID3FieldKeyTempo(value, trimmingIfShort), trimmingIfShort);
    // The setter runs only for a real difference, so a tag without marks does not cause the file
    // to be rewritten.
    if (cleaned != value) {
        setter(cleaned);
        changed = true;
    }
    return cleaned;
}

}  // namespace

// Answers an empty string for a usable name; callers test the reason with isEmpty.
QString invalidFileNameReason(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("it is a dot name");
    if (name.contains(QLatin1Char('/'))) return QStringLiteral("it holds \"/\"");
    if (name.contains(QChar(0))) return QStringLiteral("it holds NUL");
    // The limit counts encoded bytes, not characters, so a name in a script with multi-byte
    // characters reaches it with fewer letters.
    if (QFile::encodeName(name).size() > NAME_MAX)
        return QStringLiteral("it is longer than NAME_MAX bytes");
    return {};
}

// With name "Song", key "8A" and tempo "128", option 0 gives "Song - 8A", 1 "Song - 8A - 128", 2
// "8A - Song", 3 "8A - 128 - Song" and 4 "128 - 8A - Song". The texts go into one arg call, which
// fills the places in a single pass, so a "%1" inside a song name is not taken for a place.
QString renamedBaseName(quint32 option, const QString& name, const QString& key,
                        const QString& tempo) {
    switch (option) {
        case 0:
            return QStringLiteral("%1 - %2").arg(name, key);
        case 1:
            return QStringLiteral("%1 - %2 - %3").arg(name, key, tempo);
        case 2:
            return QStringLiteral("%1 - %2").arg(key, name);
        case 3:
            return QStringLiteral("%1 - %2 - %3").arg(key, tempo, name);
        case 4:
            return QStringLiteral("%1 - %2 - %3").arg(tempo, key, name);
        default:
            return name;
    }
}

// The rename is tried even when the tag could not be written. The result speaks only for the tag;
// a rename that fails shows up in the log alone.
bool updateFileIfNeeded(HVXDataSong& song, HVXError* tagError) {
    const bool tagWritten = writeTagIfNeeded(song, tagError);
    renameFileIfNeeded(song);
    return tagWritten;
}

quint32 renamingOptionForKey(qint64 keyIndex, const QString& tempo) {
    // Without a known key there is nothing to add: 5 makes renamedBaseName return the bare name,
    // so marks from an earlier run still come off.
    if (keyIndex == HVXNotFound) return 5;
    const qint64 format =
        HVXUserDefaults::standardUserDefaults().integerForKey(HVXFileRenamingFormatKey);
    // Clamping before the cast stops a negative setting from wrapping: -1 becomes 0, not
    // 4294967295. Values above 5 pass through and are refused by renameFileIfNeeded.
    const auto option = quint32(std::clamp<qint64>(format, 0, UINT32_MAX));
    if (!tempo.isEmpty() && tempo != QLatin1String("0")) return option;
    // Without a tempo, each pattern that has one falls back to the pattern with the key on the
    // same side of the name. Option 3 would give "8A - 0 - Song"; as option 2 it gives "8A -
    // Song".
    switch (option) {
        case 1:
            return 0;
        case 3:
        case 4:
            return 2;
        default:
            return option;
    }
}

void renameFileIfNeeded(HVXDataSong& song) {
    if (!HVXUserDefaults::standardUserDefaults().boolForKey(HVXAutomaticallyRenameFilesKey)) return;
    const QString path = TagFileAccess::songPath(song);
    const QFileInfo file(path);
    if (!HVXFilePath::isRegularFile(path)) {
        HVXLog(QStringLiteral("can't rename non-existent file:%1").arg(path));
        return;
    }
    // Earlier marks come off first, so that repeated runs replace them instead of piling them up.
    // The complete base name reaches to the last dot: "a.b.mp3" gives "a.b".
    const QString name = HVXStringByRemovingFileNameKeyTempo(file.completeBaseName());
    const QString tempo =
        HVXTempoFormatter::sharedFormatter().stringForObjectValue(QVariant(displayedTempo(song)));
    const quint32 option = renamingOptionForKey(HVXIndexForKeywheelKey(song.key()), tempo);
    // 5 is let through on purpose, as it stands for the name without additions.
    if (option > 5) {
        HVXLog(
            QStringLiteral("invalid option for \"%1\" preference").arg(HVXFileRenamingFormatKey));
        return;
    }
    QString newName = renamedBaseName(option, name, fileNameKey(song), tempo);
    if (!file.suffix().isEmpty()) newName = withSuffix(newName, file.suffix());
    // A file that already has the right name is not moved, so a repeated run ends here.
    if (newName != file.fileName()) renameFileTo(song, newName);
}

bool renameFileTo(HVXDataSong& song, const QString& newName) {
    const QString oldPath = song.path();
    if (newName.isEmpty() || oldPath.isEmpty()) return false;
    const QFileInfo oldFile(oldPath);
    QString name = newName;
    // The old extension is kept whatever the caller passes: for "old.mp3", the name "Track"
    // becomes "Track.mp3" and "Track.wav" becomes "Track.wav.mp3".
    if (QFileInfo(name).suffix() != oldFile.suffix()) name = withSuffix(name, oldFile.suffix());
    // Both forms are checked. "." would pass as "..mp3" once the extension is on, while a name
    // that just fits can grow past the limit through the extension.
    QString reason = invalidFileNameReason(newName);
    if (reason.isEmpty()) reason = invalidFileNameReason(name);
    if (!reason.isEmpty()) {
        HVXLog(QStringLiteral("Could not rename file: '%1' to: '%2' (%3)")
                   .arg(oldFile.fileName(),
                        QString(newName).replace(QChar(0), QStringLiteral("\\0")), reason));
        return false;
    }
    const QString folder = oldFile.absolutePath();
    const QString newPath = folder + QLatin1Char('/') + name;
    if (QFileInfo(newPath).absolutePath() != folder) {
        HVXLog(QStringLiteral("Could not rename file: '%1' to: '%2' (it leaves its folder)")
                   .arg(oldFile.fileName(), name));
        return false;
    }
    bool moved = false;
    // This reason stands if the block below is not run; moved then stays false and the rename
    // counts as failed.
    reason = QStringLiteral("no access");
    TagFileAccess::FileLock lock(oldPath);
    song.performFileAccess([&] {
        moved = HVXMoveFileWithoutReplacing(oldPath, newPath);
        // errno is read straight after the failed move, before another call can overwrite it.
        if (!moved) reason = QString::fromLocal8Bit(std::strerror(errno));
    });
    if (!moved) {
        HVXLog(QStringLiteral("Could not rename file: '%1' to: '%2' (%3)")
                   .arg(oldFile.fileName(), name, reason));
        return false;
    }
    // The lock covers just the move; the bookkeeping below runs without it.
    lock.unlock();
    // The path must be set before updateTagItem, which is given only the song and no path.
    song.setPath(newPath);
    moveSidecars(oldPath, newPath);
    updateTagItem(song, nullptr);
    HVXAnalyticsClient::sharedClient().queueFileRenameLog();
    return true;
}

void cleanFileTagIfNeeded(HVXDataSong& song) {
    const QString path = TagFileAccess::songPath(song);
    if (TagFileAccess::checkFile(path, "cleanFileTagIfNeeded") !=
        TagFileAccess::FileState::Present) {
        return;
    }
    TagFileAccess::FileLock lock(path);
    const std::shared_ptr<HVXTag> tag = TagFileAccess::openTag(song, path);
    if (!tag) {
        HVXLog(QStringLiteral("cleanFileTagIfNeeded tag not opened: %1").arg(path));
        return;
    }
    // Shared by all the fields below, so several cleaned fields lead to a single save.
    bool changed = false;
    const std::optional<QString> artist = cleanTextField(
        tag->artist(), false, [&](const QString& v) { tag->setArtist(v); }, changed);
    const std::optional<QString> title = cleanTextField(
        tag->title(), false, [&](const QString& v) { tag->setTitle(v); }, changed);
    const std::optional<QString> comment = cleanTextField(
        tag->comment(), true, [&](const QString& v) { tag->setComment(v); }, changed);
    // Only energy marks are taken off the grouping; the key and tempo cleaning is not applied to
    // it.
    if (const QString grouping = tag->grouping(); !grouping.isNull()) {
        const QString cleaned = HVXStringByRemovingTagFieldEnergy(grouping, true);
        tag->setGrouping(cleaned);
        // The tag may ask for a save after setGrouping even if the text is equal, and that request
        // is kept here.
        changed |= cleaned != grouping || tag->requiresSaving();
    }
    if (changed) {
        HVXError error;
        const bool saved = TagFileAccess::saveTag(song, *tag, &error);
        lock.unlock();
        if (!saved) {
            HVXLog(QStringLiteral("cleanFileTagIfNeeded failed to save tag for file: '%1' (%2)")
                       .arg(path, error.localizedDescription()));
            // Leaving here keeps the song's old texts, so that it does not run ahead of a file
            // that was not saved.
            return;
        }
        TagFileAccess::refreshTagItem(song, *tag, false);
    }
    // The song takes the texts once the file holds them.
    if (artist && *artist != song.artist()) song.setArtist(*artist);
    // This also runs when the file needed no change, which brings a song with outdated texts in
    // line with its tag. A field that the tag lacks leaves the song's text, but one that is empty
    // after cleaning empties it.
    if (title && *title != song.name()) song.setName(*title);
    if (comment && *comment != song.comment()) song.setComment(*comment);
}

}  // namespace HVXDataSongTags
