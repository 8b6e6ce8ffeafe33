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
std::vector<ByteVector> groupMeanings(const TagLib::ID3v2::Tag& tag, const Group& group) {
    std::vector<ByteVector> meanings;
    for (const char* id : group.readIds) {
        for (TagLib::ID3v2::Frame* frame : tag.frameList(id)) {
            meanings.push_back(HVXTagID3FrameMeaning(*frame));
        }
    }
    std::sort(meanings.begin(), meanings.end());
    return meanings;
}

TagLib::String firstText(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    return frames.isEmpty() ? TagLib::String() : frames.front()->toString();
}
}  // namespace

void HVXTagID3JoinDateFrames(TagLib::ID3v2::Tag& tag) {
    const TagLib::String year = firstText(tag, "TDRC");
    TagLib::ID3v2::FrameFactory::instance()->rebuildAggregateFrames(&tag);
    const TagLib::String date = firstText(tag, "TDRC");
    if (date == year) {
        return;
    }
    // A year, "-MM-DD" of the day and month, then "THH:MM" of a time joined as well.
    constexpr unsigned int kTimeAt = 10;
    tag.removeFrame(tag.frameList("TDAT").front(), true);
    if (date.size() > kTimeAt && tag.frameList("TIME").size() == 1) {
        tag.removeFrame(tag.frameList("TIME").front(), true);
    }
}

std::vector<ByteVector> HVXTagID3UnchangedGroupIds(const TagLib::ID3v2::Tag& tag,
                                                   const ByteVector& original) {
    std::vector<ByteVector> ids;
    if (original.size() < kHVXTagID3HeaderSize || original[3] != 3) {
        return ids;
    }
    HVXTagID3Contents contents = HVXTagID3ReadContents(original);
    if (!contents.damage.isEmpty()) {
        return ids;
    }
    TagLib::ID3v2::Tag read;
    read.header()->setMajorVersion(3);
    HVXTagID3InstallFrames(read, contents);
    for (const Group& group : groups()) {
        if (groupMeanings(tag, group) == groupMeanings(read, group)) {
            ids.insert(ids.end(), group.fileIds.begin(), group.fileIds.end());
        }
    }
    return ids;
}
