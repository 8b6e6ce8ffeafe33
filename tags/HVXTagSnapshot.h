#pragma once
/*
 * HVXTagSnapshot: the in-memory content of the ID3v2, ID3v1 and RIFF INFO tags of a TagLib file
 * object, kept while the back end reads its file object anew.
 *
 * TagLib's file objects remember where their blocks lie. After a save that was discarded (the
 * atomic rewrite failed), those positions describe the discarded copy, so a back end reads the
 * file object anew and puts the unsaved values back from a snapshot; after a successful save
 * nothing is unsaved and the file object is simply read anew.
 */
#include <taglib/infotag.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorlist.h>
#include <taglib/tpropertymap.h>

#include <optional>

namespace TagLib {
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
}  // namespace TagLib

class HVXTagSnapshot {
public:
    void keepID3v2(TagLib::ID3v2::Tag* tag);
    void keepID3v1(TagLib::ID3v1::Tag* tag);
    void keepInfo(TagLib::RIFF::Info::Tag* tag);

    // Puts the kept values into the new tags; null tags are passed over.
    void restoreID3v2(TagLib::ID3v2::Tag* tag) const;
    void restoreID3v1(TagLib::ID3v1::Tag* tag) const;
    void restoreInfo(TagLib::RIFF::Info::Tag* tag) const;

private:
    std::optional<TagLib::ByteVectorList> m_frames;
    std::optional<TagLib::PropertyMap> m_v1;
    std::optional<TagLib::RIFF::Info::FieldListMap> m_info;
};
