// Exporting a song's cue points to the places DJ programs read them from, and removing them.
#include "HVXDataSong+Tags.h"
#include "HVXDataSong+TagsWriting.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "TagFileAccess.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

namespace HVXDataSongTags {
namespace {

// A missing list counts as empty, just like one without cue points.
bool isEmpty(const HVXTagCuePointList& list) { return !list || list->isEmpty(); }

// The targets switched on, and which of them a call writes.
struct Targets {
    bool serato = false;
    bool traktor = false;
    bool rekordbox = false;

    static Targets enabled() {
        const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        return {defaults.boolForKey(HVXExportCuePointsToSeratoKey),
                defaults.boolForKey(HVXExportCuePointsToTraktorKey),
                defaults.boolForKey(HVXExportCuePointsToRekordboxKey)};
    }
    bool any() const { return serato || traktor || rekordbox; }
};

// The tag of a song's file for a cue-point operation, or none with the error set.
std::shared_ptr<HVXTag> openCuePointTag(const HVXDataSong& song, const char* operation,
                                        HVXError* error) {
    const QString path = TagFileAccess::songPath(song);
    // A file of an unhandled kind and a missing file set different errors, so the caller can tell
    // them apart although both return no tag.
    switch (TagFileAccess::checkFile(path, operation)) {
        case TagFileAccess::FileState::NotHandled:
            HVXError::set(error, HVXErrorDomain, kCuePointTypeNotHandledError);
            return nullptr;
        case TagFileAccess::FileState::Missing:
            HVXError::set(error, HVXCocoaErrorDomain, HVXFileNoSuchFileError);
            return nullptr;
        case TagFileAccess::FileState::Present:
            break;
    }
    std::shared_ptr<HVXTag> tag = TagFileAccess::openTag(song, path);
    if (!tag) {
        HVXLog(QStringLiteral("%1 tag not opened: %2").arg(QLatin1String(operation), path));
        HVXError::set(error, HVXErrorDomain, kCuePointTagNotOpenedError);
    }
    return tag;
}

// Saves the file's part of the written targets, then hands the collections theirs.
bool saveTargets(HVXDataSong& song, HVXTag& tag, const Targets& written,
                 const HVXTagCuePointList& cuePoints, const char* operation, HVXError* error) {
    // Having nothing to write is a success: the error is cleared, and the file is neither saved
    // nor counted as an export.
    if (!written.any()) {
        HVXError::set(error, HVXError());
        return true;
    }
    HVXError saveError;
    // The save comes before the collections get their lists, so a failed save leaves Traktor and
    // rekordbox untouched. Serato's list has to be on the tag before this call, because this save
    // is what writes it.
    if (!TagFileAccess::saveTag(song, tag, &saveError)) {
        HVXLog(QStringLiteral("%1 tag not saved: %2 (%3)")
                   .arg(QLatin1String(operation), tag.path(), saveError.localizedDescription()));
        // This one tag error is wrapped in the cue-point error, with the original kept as the
        // underlying one. Other save errors reach the caller unchanged.
        if (saveError.domain() == HVXTagErrorDomain && saveError.code() == 1) {
            saveError = HVXError(HVXErrorDomain, kCuePointTagNotSavedError,
                                 {{HVXUnderlyingErrorKey, QVariant::fromValue(saveError)}});
        }
        HVXError::set(error, saveError);
        return false;
    }
    if (written.traktor) tag.setTraktorCuePoints(cuePoints);
    if (written.rekordbox) tag.setRekordboxHotAndMemoryCuePoints(cuePoints);
    // Reports the targets that were written, not those switched on, and only after the save has
    // succeeded.
    HVXAnalyticsClient::sharedClient().queueExportCuePointsLog(written.serato, written.traktor,
                                                               written.rekordbox);
    HVXError::set(error, HVXError());
    return true;
}

}  // namespace

bool exportCuePointsWithError(HVXDataSong& song, HVXError* error) {
    return exportCuePointsWithOptions(song, {}, error);
}

bool exportCuePointsWithOptions(HVXDataSong& song, const CuePointExportOptions& options,
                                HVXError* error) {
    constexpr const char* kOperation = "exportCuePointsWithError";
    // Taken before the tag is opened and held until the function returns, so the look at the
    // existing cue points and the save that depends on it happen under one lock.
    TagFileAccess::FileLock lock(TagFileAccess::songPath(song));
    const std::shared_ptr<HVXTag> tag = openCuePointTag(song, kOperation, error);
    if (!tag) return false;
    const bool overwrite =
        HVXUserDefaults::standardUserDefaults().boolForKey(HVXOverwriteExistingCuePointsKey);
    // The store's cue-point set always exists, so there is always a list to export.
    const HVXTagCuePointList cuePoints = HVXMakeCuePointList(tagCuePoints(song));
    // Set whatever the targets and the overwrite setting are; those decide only about the lists of
    // the other programs.
    tag->setHvxCuePoints(HVXTagCuePoints::cuePointsWithCuePointArray(
        *cuePoints, HVXTagCuePoints::algorithmVersion()));
    Targets enabled = Targets::enabled();
    // Changes this call's copy only; the user's setting stays as it is.
    if (options.leavesOutRekordbox) enabled.rekordbox = false;
    Targets written;
    // Each target is decided by itself. Without overwrite, a file that has Serato cue points but
    // no Traktor ones, with both switched on, gets written.serato false and written.traktor true.
    written.serato = enabled.serato && (overwrite || isEmpty(tag->seratoCuePoints()));
    written.traktor = enabled.traktor && (overwrite || isEmpty(tag->traktorCuePoints()));
    // The hot and memory lists count as one target: without overwrite, a single hot cue keeps both
    // from being written, even when there are no memory cues.
    written.rekordbox =
        enabled.rekordbox && (overwrite || (isEmpty(tag->rekordboxHotCuePoints()) &&
                                            isEmpty(tag->rekordboxMemoryCuePoints())));
    // Serato's list goes on the tag now, because saveTargets saves the file before it handles the
    // other two.
    if (written.serato) tag->setSeratoCuePoints(cuePoints);
    // The collections were read for this decision as they stood, or could not be read at all:
    // without overwrite, the run that writes a collection checks its track again.
    tag->setExistingCollectionCues(overwrite ? HVXDJExistingCues::Replace
                                             : HVXDJExistingCues::Keep);
    return saveTargets(song, *tag, written, cuePoints, kOperation, error);
}

bool removeCuePointsWithError(HVXDataSong& song, HVXError* error) {
    constexpr const char* kOperation = "removeCuePointsWithError";
    TagFileAccess::FileLock lock(TagFileAccess::songPath(song));
    const std::shared_ptr<HVXTag> tag = openCuePointTag(song, kOperation, error);
    if (!tag) return false;
    const Targets enabled = Targets::enabled();
    Targets written;
    // Only targets that hold cue points are cleared. When all the enabled ones are empty already,
    // nothing is marked as written and saveTargets returns success without saving. The overwrite
    // setting plays no part in a removal.
    written.serato = enabled.serato && !isEmpty(tag->seratoCuePoints());
    written.traktor = enabled.traktor && !isEmpty(tag->traktorCuePoints());
    // One filled list is enough here, the reverse of the export's test, where both must be empty.
    written.rekordbox = enabled.rekordbox && (!isEmpty(tag->rekordboxHotCuePoints()) ||
                                              !isEmpty(tag->rekordboxMemoryCuePoints()));
    // Removing means writing a list that exists but has no entries, which lets removal share the
    // export's path through saveTargets, with the same order and errors.
    const HVXTagCuePointList empty = HVXMakeCuePointList({});
    if (written.serato) tag->setSeratoCuePoints(empty);
    return saveTargets(song, *tag, written, empty, kOperation, error);
}

}  // namespace HVXDataSongTags
