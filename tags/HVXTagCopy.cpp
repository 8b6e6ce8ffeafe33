/*
 * Opens a source and a destination through TagLib, carries the tag content over in memory and then
 * saves the destination. openCopy supplies both files by way of openChecked and openFile, and
 * moveFrames shifts the ID3v2 frames for the MP3, WAV, AIFF and FLAC copies. Moving empties the
 * source's tag object, but the source stream is opened read-only and is not saved. Edits reach the
 * disk only through OpenFile::save, so a return before it leaves the destination file as it was.
 */
#include "HVXTagCopy.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <optional>
#include <type_traits>

#include "HVXTagDescription.h"
#include "HVXTagFileStream.h"
#include "HVXTagMP4MediaOffsets.h"
#include "HVXTagNesting.h"
#include "HVXTagWAVFile.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

using TagLib::ByteVector;
using TagLib::ID3v2::FrameFactory;

// A TagLib file over the atomic stream; the stream outlives the file.
template <class File>
struct OpenFile {
    std::unique_ptr<HVXTagFileStream> stream;
    // Declared after the stream and therefore destroyed before it, because the TagLib file keeps a
    // bare pointer to that stream.
    std::unique_ptr<File> file;
    // Why TagLib was not given the file (HVXTagNesting.h), or empty.
    QString nestingFault;

    // Also false when no TagLib file was made, either because the stream did not open or because
    // of a nesting fault, so callers need just this one check.
    bool isValid() const { return file && file->isValid(); }
    template <class Save>
    bool save(Save save) {
        // The callable does its TagLib writes inside the stream's rewrite, and its bool answer
        // reports whether they succeeded.
        return stream->rewrite([&] { return save(*file); });
    }
};

// How TagLib's file of this type reads a file.
template <class File>
constexpr HVXTagLayout layoutOf() {
    // Derived classes count as their base, so HVXFile gets the WAV layout.
    if constexpr (std::is_base_of_v<TagLib::MPEG::File, File>) {
        return HVXTagLayout::MPEG;
    } else if constexpr (std::is_base_of_v<TagLib::MP4::File, File>) {
        return HVXTagLayout::MP4;
    } else if constexpr (std::is_base_of_v<TagLib::RIFF::WAV::File, File>) {
        return HVXTagLayout::WAV;
    } else if constexpr (std::is_base_of_v<TagLib::RIFF::AIFF::File, File>) {
        return HVXTagLayout::AIFF;
    } else {
        // A file type outside the five layouts fails to compile here instead of being examined
        // under the wrong layout.
        static_assert(std::is_base_of_v<TagLib::FLAC::File, File>);
        return HVXTagLayout::FLAC;
    }
}

// MPEG and FLAC files take the ID3v2 frame factory; the others open without it.
template <class File>
OpenFile<File> openFile(const QString& path, bool readOnly) {
    OpenFile<File> opened;
    opened.stream = HVXTagFileStream::open(path, readOnly);
    if (!opened.stream) {
        return opened;
    }
    // Must come before the TagLib file is constructed, since the constructor already parses the
    // tags.
    opened.nestingFault = HVXTagNestingFault(*opened.stream, layoutOf<File>());
    if (!opened.nestingFault.isEmpty()) {
        return opened;
    }
    // Picks the constructor at compile time by its parameter list. The false argument in both
    // forms skips reading the audio properties, which a tag copy does not need.
    if constexpr (std::is_constructible_v<File, TagLib::IOStream*, FrameFactory*, bool,
                                          TagLib::AudioProperties::ReadStyle>) {
        opened.file = std::make_unique<File>(opened.stream.get(), FrameFactory::instance(), false,
                                             TagLib::AudioProperties::Average);
    } else {
        opened.file =
            std::make_unique<File>(opened.stream.get(), false, TagLib::AudioProperties::Average);
    }
    return opened;
}

void logPath(const char* signature, const char* text, const QString& path) {
    HVXLog(QStringLiteral("%1: %2 '%3'")
               .arg(QString::fromUtf8(signature), QString::fromUtf8(text), path));
}

// A null tag counts as having no content, so the result of a getter that was told not to create a
// tag can be passed straight in.
bool hasContent(const TagLib::Tag* tag) { return tag && !tag->isEmpty(); }

// The source opens read-only, the destination for writing; one that is not valid is logged.
template <class File>
OpenFile<File> openChecked(const char* signature, const QString& path, bool isSource) {
    OpenFile<File> opened = openFile<File>(path, isSource);
    if (!opened.isValid()) {
        const char* text = isSource ? "source file not valid" : "destination file not valid";
        if (opened.nestingFault.isEmpty()) {
            logPath(signature, text, path);
        } else {
            HVXLog(QStringLiteral("%1: %2 '%3': %4")
                       .arg(QString::fromUtf8(signature), QString::fromUtf8(text), path,
                            opened.nestingFault));
        }
    }
    return opened;
}

template <class Source, class Destination>
struct CopyFiles {
    OpenFile<Source> source;
    OpenFile<Destination> destination;
};

// Both files of a copy, or nullopt: unlogged for an empty path, logged for a file not valid.
template <class Source, class Destination = Source>
std::optional<CopyFiles<Source, Destination>> openCopy(const char* signature,
                                                       const QString& sourcePath,
                                                       const QString& destinationPath) {
    if (sourcePath.isEmpty() || destinationPath.isEmpty()) {
        return std::nullopt;
    }
    CopyFiles<Source, Destination> files;
    // The source is opened and checked first, so with an unusable source the destination is not
    // opened for writing at all.
    files.source = openChecked<Source>(signature, sourcePath, true);
    if (!files.source.isValid()) {
        return std::nullopt;
    }
    files.destination = openChecked<Destination>(signature, destinationPath, false);
    if (!files.destination.isValid()) {
        return std::nullopt;
    }
    return files;
}

// Decides by frame id and exact description. A frame whose id matches but whose class does not
// fails the cast and is kept.
bool isDropped(TagLib::ID3v2::Frame* frame) {
    if (frame->frameID() == "COMM") {
        const auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        return comment && comment->description() == "iTunNORM";
    }
    if (frame->frameID() == "GEOB") {
        const auto* object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame);
        return object && object->description() == "Serato Autotags";
    }
    return false;
}

// Empties the source tag: the destination takes ownership of every frame it keeps.
void moveFrames(TagLib::ID3v2::Tag& source, TagLib::ID3v2::Tag& destination) {
    // Each pass takes the front frame out of the source by one of the three branches, which is
    // what ends the loop. A new branch has to remove the frame too.
    while (!source.frameList().isEmpty()) {
        TagLib::ID3v2::Frame* frame = source.frameList().front();
        if (frame->frameID() == "TCON") {
            // The genre is read before its frame is deleted. Going through setGenre replaces the
            // destination's genre, where addFrame would put a second TCON frame beside the
            // existing one.
            destination.setGenre(source.genre());
            source.removeFrame(frame, true);
        } else if (isDropped(frame)) {
            // The true argument deletes the frame as well as unlinking it.
            source.removeFrame(frame, true);
        } else {
            // The false argument unlinks the frame without deleting it. Both tags delete the
            // frames they hold, so adding the frame while the source still listed it would free it
            // twice.
            source.removeFrame(frame, false);
            destination.addFrame(frame);
        }
    }
    dprintV2Tag(&destination);
}

// TagLib's WAV save writes the INFO list from the file's INFO tag, replacing any INFO list set
// as raw bytes; the copied list's fields therefore replace that tag's fields too.
void copyInfoFields(const ByteVector& list, TagLib::RIFF::Info::Tag& destination) {
    const TagLib::RIFF::Info::Tag copied(list);
    // fieldListMap returns a copy, so fields can be removed during the loop. Fields that the
    // source lacks disappear: a destination with INAM and IART, given a list with INAM only, ends
    // up with INAM only.
    for (const auto& [id, text] : destination.fieldListMap()) {
        destination.removeField(id);
    }
    for (const auto& [id, text] : copied.fieldListMap()) {
        destination.setFieldText(id, text);
    }
}

// Changes the first frame of this id in place, so a value set earlier, such as the track number
// from Tag::duplicate, is replaced and not doubled. A new frame is added only when there is none.
void setTextFrame(TagLib::ID3v2::Tag& tag, const ByteVector& id, const TagLib::String& text) {
    const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
    if (!frames.isEmpty()) {
        frames.front()->setText(text);
        return;
    }
    // The unique_ptr owns the frame until release hands it to the tag, which deletes it from then
    // on.
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(
        id, FrameFactory::instance()->defaultTextEncoding());
    frame->setText(text);
    tag.addFrame(frame.release());
}

}  // namespace

// Builds a mask of the tag kinds found in the source and saves with it. Since the save strips the
// other kinds, a source with only ID3v2 removes the destination's ID3v1 tag, and a source with
// only ID3v1 removes its ID3v2 tag. With both present, both are written.
bool HVXCopyTagID3(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::MPEG::File;
    auto files = openCopy<File>(__PRETTY_FUNCTION__, sourcePath, destinationPath);
    if (!files) {
        return false;
    }
    auto& [source, destination] = *files;
    int tags = File::ID3v2;
    TagLib::ID3v1::Tag* sourceV1 = source.file->ID3v1Tag(false);
    const bool copiedV1 = hasContent(sourceV1);
    if (copiedV1) {
        // The last argument makes duplicate overwrite fields that the destination has already
        // filled.
        TagLib::Tag::duplicate(sourceV1, destination.file->ID3v1Tag(true), true);
        tags |= File::ID3v1;
    }
    TagLib::ID3v2::Tag* sourceV2 = source.file->ID3v2Tag(false);
    if (!hasContent(sourceV2)) {
        // Neither tag has content, so the destination is not saved and the copy counts as done.
        if (!copiedV1) {
            return true;
        }
        tags = File::ID3v1;
    } else {
        moveFrames(*sourceV2, *destination.file->ID3v2Tag(true));
    }
    return destination.save([tags](File& file) {
        // DoNotDuplicate stops TagLib from filling gaps in one tag version from the other, so each
        // version holds just what was put into it here. The ID3v2 tag is written as version 2.4.
        return file.save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate);
    });
}

// Replaces the destination's items as a whole, in contrast to the ID3v2 copies, which add frames
// beside the existing ones. Media offsets are captured before the save and corrected within it.
bool HVXCopyTagMP4(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::MP4::File;
    auto files = openCopy<File>(__PRETTY_FUNCTION__, sourcePath, destinationPath);
    if (!files) {
        return false;
    }
    auto& [source, destination] = *files;
    TagLib::MP4::Tag* sourceTag = source.file->tag();
    TagLib::MP4::Tag* destinationTag = destination.file->tag();
    if (!sourceTag || !destinationTag) {
        logPath(__PRETTY_FUNCTION__, "no m4a tag found in",
                sourceTag ? destinationPath : sourcePath);
        return false;
    }
    // Iterates over a copy of the map, because removeItem changes the tag's own map during the
    // loop.
    for (const auto& [key, item] : TagLib::MP4::ItemMap(destinationTag->itemMap())) {
        destinationTag->removeItem(key);
    }
    for (const auto& [key, item] : TagLib::MP4::ItemMap(sourceTag->itemMap())) {
        // The counterpart of the iTunNORM comment that isDropped filters out of ID3v2 tags.
        if (key != "----:com.apple.iTunes:iTunNORM") {
            destinationTag->setItem(key, item);
        }
    }
    dprintMP4Tag(destinationTag);
    // TagLib's save leaves offsets behind the movie box (a fragmented file's) where they were.
    const HVXTagMP4MediaOffsets offsets = HVXTagMP4MediaOffsets::read(*destination.stream);
    // Without readable offsets the save could not be followed by their correction, so the copy
    // ends before anything is written.
    if (!offsets.fault().isEmpty()) {
        logPath(__PRETTY_FUNCTION__, qPrintable(offsets.fault() + QStringLiteral(" in")),
                destinationPath);
        return false;
    }
    return destination.save([&](File& file) {
        QString fault;
        // The save can shift the media data, so the offsets are moved after it but still inside
        // the same rewrite. The move is skipped when the save fails, and a failure of either makes
        // the callable answer false.
        return file.save() && offsets.move(*destination.stream, &fault);
    });
}

// Translates MP4 items into ID3v2 frames. Tag::duplicate handles the common text fields, and the
// steps after it add what that interface cannot carry: the track total, tempo, covers and
// compilation flag.
bool HVXCopyTagMP42ID3(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::MPEG::File;
    auto files =
        openCopy<TagLib::MP4::File, File>(__PRETTY_FUNCTION__, sourcePath, destinationPath);
    if (!files) {
        return false;
    }
    auto& [source, destination] = *files;
    const TagLib::MP4::Tag* mp4 = source.file->tag();
    if (!mp4) {
        logPath(__PRETTY_FUNCTION__, "no m4a tag found in", sourcePath);
        return false;
    }
    TagLib::ID3v2::Tag& id3 = *destination.file->ID3v2Tag(true);
    TagLib::Tag::duplicate(mp4, &id3, true);
    const TagLib::ID3v2::FrameList& comments = id3.frameListMap()["COMM"];
    if (!comments.isEmpty()) {
        // Only the first comment frame gets this language; any further ones keep theirs.
        if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(comments.front())) {
            comment->setLanguage("eng");
        }
    }
    // duplicate knows the track number alone. The pair supplies the total as well, so 3 and 12
    // turn the TRCK text "3" into "3/12".
    if (mp4->contains("trkn")) {
        const TagLib::MP4::Item::IntPair track = mp4->item("trkn").toIntPair();
        setTextFrame(
            id3, "TRCK",
            TagLib::String::number(track.first) + "/" + TagLib::String::number(track.second));
    }
    // A tempo of 0 counts as none, and a TBPM frame already in the destination then stays.
    if (mp4->contains("tmpo") && mp4->item("tmpo").toInt() != 0) {
        setTextFrame(id3, "TBPM", TagLib::String::number(mp4->item("tmpo").toInt()));
    }
    if (mp4->contains("covr")) {
        const TagLib::MP4::CoverArtList covers = mp4->item("covr").toCoverArtList();
        // Every cover becomes a picture frame of its own, added after the pictures the destination
        // already has.
        for (const TagLib::MP4::CoverArt& cover : covers) {
            auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
            picture->setPicture(cover.data());
            picture->setMimeType(cover.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                                                               : "image/png");
            id3.addFrame(picture.release());
        }
    }
    // Only a set flag is carried over; a missing or false one leaves the destination's TCMP frame
    // alone.
    if (mp4->contains("cpil") && mp4->item("cpil").toBool()) {
        setTextFrame(id3, "TCMP", "1");
    }
    dprintV2Tag(&id3);
    return destination.save([](File& file) { return file.save(); });
}

// Chooses the tag kinds to save from what the source holds. ID3v2 and a LIST chunk together save
// both kinds; a LIST chunk alone saves INFO and strips ID3v2; ID3v2 alone does the reverse; with
// neither, the destination is left untouched.
bool HVXCopyTagWAV(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::RIFF::WAV::File;
    using TagLib::RIFF::WAV::HVXFile;
    auto files = openCopy<HVXFile>(__PRETTY_FUNCTION__, sourcePath, destinationPath);
    if (!files) {
        return false;
    }
    auto& [source, destination] = *files;
    int tags = File::Info;
    bool moved = false;
    TagLib::ID3v2::Tag* sourceV2 = source.file->ID3v2Tag();
    TagLib::ID3v2::Tag* destinationV2 = destination.file->ID3v2Tag();
    if (hasContent(sourceV2) && destinationV2) {
        moveFrames(*sourceV2, *destinationV2);
        moved = true;
        tags = File::ID3v2 | File::Info;
    }
    const ByteVector info = source.file->infoChunk();
    // Without a LIST chunk the mask shrinks to ID3v2, so the save strips the destination's INFO
    // list.
    if (info.isEmpty()) {
        tags = File::ID3v2;
        if (!moved) {
            return true;
        }
    } else if (info.startsWith("INFO")) {
        // Reached only for an INFO list. A LIST chunk of another type has no fields to parse and
        // is passed on as raw bytes alone.
        copyInfoFields(info, *destination.file->InfoTag());
    }
    // Chunk writes reach the file only inside the save's rewrite.
    return destination.save([tags, &info](HVXFile& file) {
        // The raw chunk goes in before the save, so that TagLib's INFO writing comes last.
        // Capturing info by reference works because the callable runs before this function
        // returns.
        if (!info.isEmpty()) {
            file.setInfoChunk(info);
        }
        return file.save(static_cast<File::TagTypes>(tags), TagLib::File::StripOthers,
                         TagLib::ID3v2::v4);
    });
}

// Opens the files itself instead of using openCopy, so that an empty source tag can answer true
// before the destination is opened. In that case even an unusable destination path does not make
// the copy fail.
bool HVXCopyTagAIFF(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::RIFF::AIFF::File;
    if (sourcePath.isEmpty() || destinationPath.isEmpty()) {
        return false;
    }
    OpenFile<File> source = openChecked<File>(__PRETTY_FUNCTION__, sourcePath, true);
    if (!source.isValid()) {
        return false;
    }
    TagLib::ID3v2::Tag* sourceTag = source.file->tag();
    if (!sourceTag) {
        logPath(__PRETTY_FUNCTION__, "no AIFF/ID3 tag found in", sourcePath);
        return false;
    }
    if (sourceTag->isEmpty()) {
        return true;
    }
    OpenFile<File> destination = openChecked<File>(__PRETTY_FUNCTION__, destinationPath, false);
    if (!destination.isValid()) {
        return false;
    }
    TagLib::ID3v2::Tag* destinationTag = destination.file->tag();
    if (!destinationTag) {
        logPath(__PRETTY_FUNCTION__, "no AIFF/ID3 tag found in", destinationPath);
        return false;
    }
    moveFrames(*sourceTag, *destinationTag);
    return destination.save([](File& file) { return file.save(); });
}

// Copies up to three kinds of tag, each only if the source has content of that kind. No step here
// touches the FLAC picture blocks.
bool HVXCopyTagFLAC(const QString& sourcePath, const QString& destinationPath) {
    using TagLib::FLAC::File;
    auto files = openCopy<File>(__PRETTY_FUNCTION__, sourcePath, destinationPath);
    if (!files) {
        return false;
    }
    auto& [source, destination] = *files;
    TagLib::Ogg::XiphComment* sourceXiph = source.file->xiphComment(false);
    if (hasContent(sourceXiph)) {
        TagLib::Ogg::XiphComment* destinationXiph = destination.file->xiphComment(true);
        if (!destinationXiph) {
            logPath(__PRETTY_FUNCTION__, "no XIPH comment created in", destinationPath);
            return false;
        }
        // setProperties replaces the destination's Xiph fields, so keys that the source lacks are
        // removed. It returns the keys it could not store, which are logged without failing the
        // copy.
        const TagLib::PropertyMap refused =
            destinationXiph->setProperties(sourceXiph->properties());
        for (const auto& [key, values] : refused) {
            HVXLog(QStringLiteral("Xiph key '%1' was not copied")
                       .arg(QString::fromUtf8(key.toCString(true))));
        }
    }
    TagLib::ID3v1::Tag* sourceV1 = source.file->ID3v1Tag(false);
    if (hasContent(sourceV1)) {
        // A missing ID3v1 or ID3v2 destination tag is logged and skipped, whereas a missing Xiph
        // comment ends the copy.
        if (TagLib::ID3v1::Tag* destinationV1 = destination.file->ID3v1Tag(true)) {
            TagLib::Tag::duplicate(sourceV1, destinationV1, true);
        } else {
            logPath(__PRETTY_FUNCTION__, "no destination ID3v1 tag could could not be created",
                    destinationPath);
        }
    }
    TagLib::ID3v2::Tag* sourceV2 = source.file->ID3v2Tag(false);
    if (hasContent(sourceV2)) {
        if (TagLib::ID3v2::Tag* destinationV2 = destination.file->ID3v2Tag(true)) {
            moveFrames(*sourceV2, *destinationV2);
        } else {
            logPath(__PRETTY_FUNCTION__, "no destination ID3v2 tag could could not be created",
                    destinationPath);
        }
    }
    return destination.save([](File& file) { return file.save(); });
}
