/*
 * Picks the format back end that opens a song's tag and holds what the back ends have in common.
 * The choice starts from the file's extension and is corrected by its first bytes, and the same
 * choice serves opening, layout queries and the explanation of unreadable files. The base class
 * also supplies logging defaults for operations a back end may lack, reads and queues DJ cues
 * through the shared collection objects, and words save errors. Cue getters and setters share
 * remembered lists: a getter refreshes the list that the matching setter later compares against.
 */
#include "HVXTag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QVariant>

#include "HVXTagAIFF.h"
#include "HVXTagBackEndSupport.h"
#include "HVXTagFLAC.h"
#include "HVXTagFileStream.h"
#include "HVXTagID3.h"
#include "HVXTagMP4.h"
#include "HVXTagNesting.h"
#include "HVXTagWAV.h"
#include "audiofile/HVXMediaSniff.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

// The user-info key under which setSaveError puts the tag that failed.
const QString HVXTagErrorFailingTagKey = QStringLiteral("HVXTagErrorFailingTagKey");

namespace {
// One row of the choice table: the extensions a back end takes, how to open a file with it, and
// the layout that a look at the bytes is matched against.
struct BackEnd {
    QStringList (*supportedFileTypes)();
    std::shared_ptr<HVXTag> (*tagAtPath)(const QString& path, bool readOnly);
    HVXTagLayout layout;
};

// Gives every back end's tagAtPath the one signature the table stores, converting the returned
// pointer to the base type.
template <class Tag>
std::shared_ptr<HVXTag> openTag(const QString& path, bool readOnly) {
    return Tag::tagAtPath(path, readOnly);
}

// Choice order: the first back end accepting the extension opens the file.
const QList<BackEnd>& backEnds() {
    // A local static, built on first use, so code running during static initialization can already
    // ask for it.
    static const QList<BackEnd> table = {
        {&HVXTagID3::supportedFileTypes, &openTag<HVXTagID3>, HVXTagLayout::MPEG},
        {&HVXTagMP4::supportedFileTypes, &openTag<HVXTagMP4>, HVXTagLayout::MP4},
        {&HVXTagWAV::supportedFileTypes, &openTag<HVXTagWAV>, HVXTagLayout::WAV},
        {&HVXTagAIFF::supportedFileTypes, &openTag<HVXTagAIFF>, HVXTagLayout::AIFF},
        {&HVXTagFLAC::supportedFileTypes, &openTag<HVXTagFLAC>, HVXTagLayout::FLAC},
    };
    return table;
}

// The back end path's extension names, or null.
const BackEnd* backEndNamed(const QString& path) {
    for (const BackEnd& backEnd : backEnds()) {
        if (HVXTagPathHasType(path, backEnd.supportedFileTypes())) {
            return &backEnd;
        }
    }
    return nullptr;
}

// The layout of the program's format that the first bytes of the regular file at path show;
// nothing when they show none or the file cannot be read.
std::optional<HVXTagLayout> shownLayout(const QString& path) {
    // Non-blocking: a FIFO given a song's name must not hold the reader up.
    const int descriptor =
        ::open(HVXFilePath::toNative(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Not an error here: with no layout shown, backEndFor falls back on the extension.
    if (descriptor < 0) return std::nullopt;
    // The check is made on the open descriptor, so what is tested is what gets read. A folder can
    // be opened for reading too, and is turned away by S_ISREG.
    struct stat status {};
    const HVXMediaFormat format = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                                      ? HVXMediaSniffFormat(descriptor, status.st_size)
                                      : kHVXMediaFormatNone;
    ::close(descriptor);
    switch (format) {
        case kHVXMediaFormatMP3:
            return HVXTagLayout::MPEG;
        case kHVXMediaFormatMP4:
            return HVXTagLayout::MP4;
        case kHVXMediaFormatFLAC:
            return HVXTagLayout::FLAC;
        case kHVXMediaFormatWAV:
            return HVXTagLayout::WAV;
        case kHVXMediaFormatAIFF:
            return HVXTagLayout::AIFF;
        case kHVXMediaFormatNone:
            break;
    }
    return std::nullopt;
}

// The back end that opens path: the one its extension names, unless the file's bytes show another
// of the program's formats. Songs are often named as another format than they hold (an M4A named
// .mp3), and their tags are where their format keeps them. Null for an extension none takes.
const BackEnd* backEndFor(const QString& path) {
    const BackEnd* named = backEndNamed(path);
    // The extension is the gate: a file whose extension no back end takes is refused without being
    // opened, even if its bytes are of a known format.
    if (!named) return nullptr;
    const std::optional<HVXTagLayout> shown = shownLayout(path);
    // For a song.mp3 holding MP4 data, named is the MPEG row and shown is MP4, so the loop below
    // returns the HVXTagMP4 row. If the bytes show nothing, the MPEG row stands.
    if (!shown || *shown == named->layout) return named;
    for (const BackEnd& backEnd : backEnds()) {
        if (backEnd.layout == *shown) return &backEnd;
    }
    // Reached only if shownLayout reports a layout without a row in the table; each of its five
    // results has one now.
    return named;
}

HVXTagCuePointList makeList(QList<HVXTagCuePoint> cuePoints) {
    return HVXMakeCuePointList(std::move(cuePoints));
}
}  // namespace

// Takes the part after the last dot, so "Mix.v2.MP3" is tested as "mp3". The entries of types must
// be lower case and without a dot; a name with no extension matches nothing.
bool HVXTagPathHasType(const QString& path, const QStringList& types) {
    const QString extension = QFileInfo(path).suffix().toLower();
    return !extension.isEmpty() && types.contains(extension);
}

// Reads the file's first bytes as tagAtPath does, so both settle on the same format for the same
// content.
std::optional<HVXTagLayout> HVXTagLayoutOfFile(const QString& path) {
    const BackEnd* backEnd = backEndFor(path);
    return backEnd ? std::optional(backEnd->layout) : std::nullopt;
}

HVXTag::~HVXTag() = default;

QStringList HVXTag::supportedFileTypes() {
    // Joined once, in table order, and kept for later calls. An extension listed by two back ends
    // would appear twice, and the earlier row would be the one named for it.
    static const QStringList types = [] {
        QStringList all;
        for (const BackEnd& backEnd : backEnds()) {
            all += backEnd.supportedFileTypes();
        }
        return all;
    }();
    return types;
}

bool HVXTag::canInitWithPath(const QString& path) {
    // Looks at the extension alone, not the file, so true does not promise that tagAtPath will
    // return a tag.
    return HVXTagPathHasType(path, supportedFileTypes());
}

std::shared_ptr<HVXTag> HVXTag::tagAtPath(const QString& path, bool readOnly) {
    // Only a null path is logged. An empty one goes on, has no extension and so ends in null
    // without a message.
    if (path.isNull()) {
        HVXLog(QStringLiteral("%1 nil file path").arg(QLatin1String(__PRETTY_FUNCTION__)));
        return nullptr;
    }
    const BackEnd* backEnd = backEndFor(path);
    return backEnd ? backEnd->tagAtPath(path, readOnly) : nullptr;
}

// Meant for a file already found unreadable: it always gives a reason, so a sound song would get
// the last sentence. The checks run from the plainest cause to the subtlest, and the first that
// applies is the answer.
QString HVXTag::unreadableReason(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("the file is missing");
    }
    // Must come before the checks on access and size, which a folder can pass.
    if (info.isDir()) {
        return QStringLiteral("it is a folder, not a file");
    }
    if (!info.isReadable()) {
        return QStringLiteral("the file cannot be read");
    }
    if (info.size() == 0) {
        return QStringLiteral("the file is empty");
    }
    // Uses the layout that tagAtPath would choose, so a misnamed file is examined as the format
    // its bytes show, not the one its name claims.
    if (const BackEnd* backEnd = backEndFor(path)) {
        if (const auto stream = HVXTagFileStream::open(path, true)) {
            const QString fault = HVXTagNestingFault(*stream, backEnd->layout);
            if (!fault.isEmpty()) {
                return fault;
            }
        }
    }
    // Names the extension, not the detected format: "song.flac" gives "it is not FLAC audio that
    // can be read".
    return QStringLiteral("it is not %1 audio that can be read").arg(info.suffix().toUpper());
}

QString HVXTag::saveFailureDescription(const QString& path, const QString& reason) {
    // Both values go into a single arg call, so a "%2" within the file name is not taken for the
    // place of the reason. The reason should be a clause without a final period, as the sentence
    // adds its own.
    return QStringLiteral("The tag of \u201c%1\u201d was not saved: %2.")
        .arg(QFileInfo(path).fileName(), reason);
}

QStringList HVXTag::standardPropertyKeys() {
    // The same seven values that copyValuesFromTag copies.
    static const QStringList keys = {QStringLiteral("artist"),    QStringLiteral("album"),
                                     QStringLiteral("year"),      QStringLiteral("title"),
                                     QStringLiteral("comment"),   QStringLiteral("tempo"),
                                     QStringLiteral("initialKey")};
    return keys;
}

// DJ collections, class operations.

bool HVXTag::isTraktorDBAvailable() {
    // This and the operations below go through the replaceable shared instances, so a fake
    // installed by a test answers here too.
    return HVXTraktorDatabase::sharedDatabase()->isTraktorDBLoaded();
}

bool HVXTag::canExportToTraktor(HVXError* error) {
    return HVXTraktorDatabase::sharedDatabase()->canExportToTraktor(error);
}

void HVXTag::reloadTraktorDBWithCompletionBlock(HVXDJCollectionCompletion completion) {
    HVXTraktorQueue::sharedQueue()->reload(std::move(completion));
}

void HVXTag::saveTraktorDBWithCompletionBlock(HVXDJCollectionCompletion completion) {
    HVXTraktorQueue::sharedQueue()->save(std::move(completion));
}

void HVXTag::cancelSaveTraktorDB() { HVXTraktorQueue::sharedQueue()->cancel(); }

bool HVXTag::isRekordboxDBAvailable() {
    return HVXRekordboxDatabase::sharedDatabase()->isRekordboxDBLoaded();
}

bool HVXTag::canExportToRekordbox(HVXError* error) {
    return HVXRekordboxDatabase::sharedDatabase()->canExportToRekordbox(error);
}

void HVXTag::reloadRekordboxDBWithCompletionBlock(HVXDJCollectionCompletion completion) {
    HVXRekordboxQueue::sharedQueue()->reload(std::move(completion));
}

void HVXTag::saveRekordboxDBWithCompletionBlock(HVXDJCollectionCompletion completion) {
    HVXRekordboxQueue::sharedQueue()->save(std::move(completion));
}

void HVXTag::cancelSaveRekordboxDB() { HVXRekordboxQueue::sharedQueue()->cancel(); }

// Operations a back end may lack.

void HVXTag::logAbstract(const char* operation) {
    // Only logs, so calling an operation that a back end lacks is harmless: the defaults below
    // then do nothing or return an empty or false value. The caller passes __PRETTY_FUNCTION__, so
    // the message names the operation.
    HVXLog(QStringLiteral("%1 is abstract implement it in your subclass!")
               .arg(QLatin1String(operation)));
}

QList<HVXTagComment> HVXTag::allComments() {
    logAbstract(__PRETTY_FUNCTION__);
    return {};
}

void HVXTag::setCommentWithComment(const HVXTagComment&) { logAbstract(__PRETTY_FUNCTION__); }

void HVXTag::deleteExtraneousComments() { logAbstract(__PRETTY_FUNCTION__); }

void HVXTag::deleteID3v1Comment() { logAbstract(__PRETTY_FUNCTION__); }

bool HVXTag::supportsImages() {
    logAbstract(__PRETTY_FUNCTION__);
    // False also makes copyValuesFromTag leave images alone for such a back end.
    return false;
}

bool HVXTag::hasImages() {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

bool HVXTag::hasOriginalImage() {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

bool HVXTag::hasCustomizedImage() {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

QImage HVXTag::originalImage() {
    logAbstract(__PRETTY_FUNCTION__);
    return {};
}

QImage HVXTag::customizedImage() {
    logAbstract(__PRETTY_FUNCTION__);
    return {};
}

QList<HVXTagImage> HVXTag::allImages() {
    logAbstract(__PRETTY_FUNCTION__);
    return {};
}

void HVXTag::setAllImages(const QList<HVXTagImage>&) { logAbstract(__PRETTY_FUNCTION__); }

bool HVXTag::replaceOriginalImage(const QImage&) {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

void HVXTag::backupOriginalImageAndSetCustomImage(const QImage&) {
    logAbstract(__PRETTY_FUNCTION__);
}

void HVXTag::restoreOriginalImage() { logAbstract(__PRETTY_FUNCTION__); }

// The customized image wins over the original. With neither, the result is a null image.
QImage HVXTag::primaryImage() {
    QImage image = customizedImage();
    return image.isNull() ? originalImage() : image;
}

void HVXTag::setSeratoCuePoints(const HVXTagCuePointList&) { logAbstract(__PRETTY_FUNCTION__); }

bool HVXTag::hasSeratoMetadata() {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

bool HVXTag::hasTraktorMetadata() {
    logAbstract(__PRETTY_FUNCTION__);
    return false;
}

// DJ collections, this file's cues.

HVXTagCuePointList HVXTag::traktorCuePoints() {
    // Asks the collection anew on each call; a file it does not hold gives an empty list.
    QList<HVXTagCuePoint> cuePoints;
    if (const auto track = HVXTraktorDatabase::sharedDatabase()->trackForSongFileAtPath(m_path)) {
        for (const HVXTraktorCuePoint& cue : track->cues) {
            // Type 4 is the collection's beat-grid marker, not a cue.
            if (cue.type != 4) {
                cuePoints.append(HVXTagCuePoint(cue.startTime, cue.name));
            }
        }
    }
    // Remembered as the state setTraktorCuePoints compares with, so calling this getter affects
    // what a later set will queue.
    m_traktorCuePoints = makeList(std::move(cuePoints));
    return m_traktorCuePoints;
}

void HVXTag::setTraktorCuePoints(const HVXTagCuePointList& cuePoints) {
    // A list equal to the last one read or set queues nothing, so setting the same cues twice in a
    // row makes one request.
    if (cuePoints == m_traktorCuePoints) {
        return;
    }
    // Records what was asked for, not what the collection holds: the next read replaces it with
    // the collection's answer.
    m_traktorCuePoints = cuePoints;
    HVXTraktorQueue::sharedQueue()->setCuePoints(cuePoints, m_path, m_existingCollectionCues);
}

HVXTagCuePointList HVXTag::rekordboxHotCuePoints() {
    QList<HVXTagCuePoint> cuePoints;
    if (const auto track = HVXRekordboxDatabase::sharedDatabase()->trackForSongFileAtPath(m_path)) {
        for (const HVXRekordboxCuePoint& cue : track->cues) {
            // With cues numbered -1, 0 and 3, this getter returns 0 and 3, and
            // rekordboxMemoryCuePoints returns the one numbered -1. Each keeps its own remembered
            // list.
            if (cue.num != -1) {
                cuePoints.append(HVXTagCuePoint(cue.start, cue.name));
            }
        }
    }
    m_rekordboxHotCuePoints = makeList(std::move(cuePoints));
    return m_rekordboxHotCuePoints;
}

HVXTagCuePointList HVXTag::rekordboxMemoryCuePoints() {
    QList<HVXTagCuePoint> cuePoints;
    if (const auto track = HVXRekordboxDatabase::sharedDatabase()->trackForSongFileAtPath(m_path)) {
        for (const HVXRekordboxCuePoint& cue : track->cues) {
            if (cue.num == -1) {
                cuePoints.append(HVXTagCuePoint(cue.start, cue.name));
            }
        }
    }
    m_rekordboxMemoryCuePoints = makeList(std::move(cuePoints));
    return m_rekordboxMemoryCuePoints;
}

void HVXTag::setRekordboxHotCuePoints(const HVXTagCuePointList& cuePoints) {
    // Compared with the hot cues only; the memory cues have their own list and setter.
    if (cuePoints == m_rekordboxHotCuePoints) {
        return;
    }
    m_rekordboxHotCuePoints = cuePoints;
    HVXRekordboxQueue::sharedQueue()->setCuePoints(cuePoints, m_path, true, false,
                                                   m_existingCollectionCues);
}

void HVXTag::setRekordboxMemoryCuePoints(const HVXTagCuePointList& cuePoints) {
    if (cuePoints == m_rekordboxMemoryCuePoints) {
        return;
    }
    m_rekordboxMemoryCuePoints = cuePoints;
    // The flags false, true limit the request to memory cues.
    HVXRekordboxQueue::sharedQueue()->setCuePoints(cuePoints, m_path, false, true,
                                                   m_existingCollectionCues);
}

void HVXTag::setRekordboxHotAndMemoryCuePoints(const HVXTagCuePointList& cuePoints) {
    // Skipped only when both lists already match. If just one differs, both kinds are sent again,
    // in one request instead of two.
    if (cuePoints == m_rekordboxHotCuePoints && cuePoints == m_rekordboxMemoryCuePoints) {
        return;
    }
    m_rekordboxHotCuePoints = cuePoints;
    m_rekordboxMemoryCuePoints = cuePoints;
    HVXRekordboxQueue::sharedQueue()->setCuePoints(cuePoints, m_path, true, true,
                                                   m_existingCollectionCues);
}

bool HVXTag::isInTraktorDB() {
    // A track without cues still counts as being in the collection.
    return HVXTraktorDatabase::sharedDatabase()->trackForSongFileAtPath(m_path) != nullptr;
}

bool HVXTag::isInRekordboxDB() {
    return HVXRekordboxDatabase::sharedDatabase()->trackForSongFileAtPath(m_path) != nullptr;
}

bool HVXTag::save(HVXError* error) {
    // A reason an earlier rewrite left on this thread is not this save's.
    HVXTagFileStream::takeRefusal();
    // Writes nothing itself: true means only that the tag is not read-only. The old refusal is
    // taken first because setSaveError would otherwise prefer it to the read-only reason.
    if (readOnly()) {
        return refuseSave(QStringLiteral("the file cannot be written (it is read-only)"), error);
    }
    return true;
}

void HVXTag::setSaveError(HVXError* error, const QString& reason) {
    // The file stream's reason is the cause: what the back end saw afterwards (a read-back of a
    // copy that could not be written) follows from it.
    const QString refusal = HVXTagFileStream::takeRefusal();
    QVariantMap userInfo;
    // The lock yields null when no shared pointer owns the tag, where shared_from_this would
    // throw. Otherwise the stored pointer keeps the tag alive as long as this user info exists.
    userInfo.insert(HVXTagErrorFailingTagKey, QVariant::fromValue(weak_from_this().lock()));
    // The file stream's refusal comes first, then the caller's reason, then a general sentence, so
    // the description always states a cause.
    userInfo.insert(
        HVXLocalizedDescriptionKey,
        saveFailureDescription(m_path, !refusal.isEmpty() ? refusal
                                       : !reason.isEmpty()
                                           ? reason
                                           : QStringLiteral("the file could not be written")));
    HVXError::set(error, HVXTagErrorDomain, 1, userInfo);
}

// Always returns false, so a failing save can return its result directly. The log shows the reason
// given here, while the error may carry the file stream's refusal instead.
bool HVXTag::refuseSave(const QString& reason, HVXError* error) {
    HVXLog(QStringLiteral("HVXTag: not writing '%1': %2").arg(m_path, reason));
    setSaveError(error, reason);
    return false;
}

// Sets values on this tag without saving it, and passes on null or empty ones like any other. Cue
// points are not copied.
void HVXTag::copyValuesFromTag(HVXTag& source) {
    setArtist(source.artist());
    setAlbum(source.album());
    setYear(source.year());
    setTitle(source.title());
    setComment(source.comment());
    setTempo(source.tempo());
    setInitialKey(source.initialKey());
    // Asks this tag first, so a source's images are not read when they cannot be stored. A source
    // without images leaves this tag's images as they are.
    if (supportsImages() && source.hasImages()) {
        setAllImages(source.allImages());
    }
}

QString HVXTag::description() {
    // Keeps a null string apart from an empty one: the first prints <null>, the second a pair of
    // quotes.
    const auto value = [](const QString& text) {
        return text.isNull() ? QStringLiteral("<null>") : QStringLiteral("\"%1\"").arg(text);
    };
    // All nine values are filled in by one arg call, so a title containing "%7" is printed as it
    // is. The object's address tells apart two tags open on the same path.
    return QStringLiteral(
               "<HVXTag %1: %2>{artist = %3; album = %4; year = %5; title = %6; "
               "comment = %7; tempo = %8; initialKey = %9}")
        .arg(QString::number(quintptr(this), 16), m_path, value(artist()), value(album()),
             QString::number(year()), value(title()), value(comment()), QString::number(tempo()),
             value(initialKey()));
}
