#pragma once
/*
 * HVXTagAIFF: the tags of an AIFF file ("aif", "aiff"): the ID3v2 tag of its "ID3 " chunk,
 * installed as the ID3 back end's v2 tag, so every field, comment, custom-property, DJ-frame and
 * artwork operation of HVXTagID3 works on it unchanged. AIFF files carry no ID3v1 tag.
 *
 * A file without an "ID3 " chunk opens with an empty tag; the chunk is written by save. Unlike
 * the MP3 save, a successful save leaves requiresSaving as it was.
 */
#include <memory>

#include "HVXTagID3.h"

namespace TagLib {
namespace RIFF {
namespace AIFF {
class File;
}
}  // namespace RIFF
}  // namespace TagLib

class HVXTagAIFF : public HVXTagID3 {
public:
    ~HVXTagAIFF() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the AIFF file, or null (nil path, other extension, not an AIFF file).
    static std::shared_ptr<HVXTagAIFF> tagAtPath(const QString& path, bool readOnly = false);

    bool hasID3v1Tag() override { return false; }
    bool readOnly() override;
    bool save(HVXError* error) override;

private:
    HVXTagAIFF() = default;
    bool open(const QString& path, bool readOnly);

    std::unique_ptr<TagLib::RIFF::AIFF::File> m_aiffFile;
};
