/*
 * Works out which convertible frames of a version 2.3 tag a save may leave as the file has them. A
 * static table pairs the ids TagLib uses in memory with those the file may use; meanings are
 * compared under the first, while duplicates are counted in the original's bytes under the second.
 * Date joining is separate and edits the tag it is given.
 */
#include "HVXTagID3ConvertedFrames.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>

#include <algorithm>

#include "HVXTagID3Reading.h"

using TagLib::ByteVector;

namespace {
struct Group {
    std::vector<const char*> readIds;  // as TagLib holds the frames after reading
    std::vector<const char*> fileIds;  // as a version 2.3 tag may hold them
};

const std::vector<Group>& groups() {
    static const std::vector<Group> all = {
        {{"TDRC", "TDAT", "TIME"}, {"TYER", "TDAT", "TIME", "TDRC"}},
        {{"TDOR"}, {"TORY", "TDOR"}},
        {{"TIPL", "TMCL"}, {"IPLS", "TIPL", "TMCL"}},
    };
    return all;
}

// What the group's frames of tag say, sorted.
std::vector<HVXTagID3Meaning> groupMeanings(const TagLib::ID3v2::Tag& tag, const Group& group) {
    std::vector<HVXTagID3Meaning> meanings;
    for (const char* id : group.readIds) {
        for (TagLib::ID3v2::Frame* frame : tag.frameList(id)) {
            meanings.push_back(HVXTagID3FrameMeaning(*frame));
        }
    }
    // Sorted, so a mere change of frame order is no difference, while a repeated frame still
    // counts.
    std::sort(meanings.begin(), meanings.end());
    return meanings;
}

TagLib::String firstText(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    return frames.isEmpty() ? TagLib::String() : frames.front()->toString();
}
}  // namespace

void HVXTagID3JoinDateFrames(TagLib::ID3v2::Tag& tag) {
    // Taken before the rebuild, which rewrites "TDRC" in place: a differing text afterwards is the
    // sign that a join happened.
    const TagLib::String year = firstText(tag, "TDRC");
    TagLib::ID3v2::FrameFactory::instance()->rebuildAggregateFrames(&tag);
    const TagLib::String date = firstText(tag, "TDRC");
    if (date == year) {
        return;
    }
    // A year, "-MM-DD" of the day and month, then "THH:MM" of a time joined as well.
    constexpr unsigned int kTimeAt = 10;
    // A join needs a "TDAT", so the list has a front here. "1999" with "3112" gives "1999-12-31",
    // 10 characters; "2359" makes it "1999-12-31T23:59", 16, and only then does "TIME" go too.
    tag.removeFrame(tag.frameList("TDAT").front(), true);
    if (date.size() > kTimeAt && tag.frameList("TIME").size() == 1) {
        tag.removeFrame(tag.frameList("TIME").front(), true);
    }
}

HVXTagID3Groups HVXTagID3CompareGroups(const TagLib::ID3v2::Tag& tag, const ByteVector& original) {
    HVXTagID3Groups result;
    if (original.size() < kHVXTagID3HeaderSize || original[3] != 3) {
        return result;
    }
    HVXTagID3Contents contents = HVXTagID3ReadContents(original);
    if (!contents.damage.isEmpty()) {
        return result;
    }
    TagLib::ID3v2::Tag read;
    read.header()->setMajorVersion(3);
    HVXTagID3InstallFrames(read, contents);
    const std::vector<ByteVector> frames = HVXTagID3WalkFrames(original).frames;
    for (const Group& group : groups()) {
        // Two empty lists are equal too, so a group absent from both tags counts as unchanged.
        if (groupMeanings(tag, group) == groupMeanings(read, group)) {
            result.unchangedIds.insert(result.unchangedIds.end(), group.fileIds.begin(),
                                       group.fileIds.end());
            continue;
        }
        for (const char* id : group.fileIds) {
            const auto count =
                std::count_if(frames.begin(), frames.end(),
                              [id](const ByteVector& frame) { return frame.mid(0, 4) == id; });
            // Two "TYER" frames in a changed date group refuse the save; the first such id found
            // is the one named.
            if (count > 1 && result.refusal.isEmpty()) {
                result.refusal = QStringLiteral(
                                     "its ID3v2 tag holds more than one \"%1\" frame, and the "
                                     "changed value is written as one")
                                     .arg(QLatin1String(id));
            }
        }
    }
    return result;
}
