/*
 * Copies tag contents out of TagLib objects and writes them into other ones later. Frames are kept
 * as rendered bytes, since frame objects belong to their tag and go with it. An optional that was
 * never filled makes the matching restore leave the tag alone, whereas a kept but empty frame list
 * clears the tag's frames.
 */
#include "HVXTagSnapshot.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>

#include <algorithm>

void HVXTagSnapshot::keepID3v2(TagLib::ID3v2::Tag* tag) {
    if (!tag) {
        return;
    }
    // The tag rendered as 2.4 (frames read from older tags converted), cut into its frames.
    const TagLib::ByteVector data = tag->render(TagLib::ID3v2::v4);
    TagLib::ByteVectorList frames;
    if (data.size() >= 10) {
        const unsigned int end =
            std::min(data.size(), 10 + TagLib::ID3v2::SynchData::toUInt(data.mid(6, 4)));
        // A frame is a 10-byte header and its body: size 20 at offset 10 takes bytes 10 to 39, and
        // the next starts at 40. A zero byte in place of a frame ID is padding.
        for (unsigned int offset = 10; offset + 10 <= end && data[offset] != 0;) {
            const unsigned int size = TagLib::ID3v2::SynchData::toUInt(data.mid(offset + 4, 4));
            if (size > end - offset - 10) {
                break;
            }
            frames.append(data.mid(offset, 10 + size));
            offset += 10 + size;
        }
    }
    m_frames = frames;
}

void HVXTagSnapshot::keepID3v1(TagLib::ID3v1::Tag* tag) {
    if (tag) {
        m_v1 = tag->properties();
    }
}

void HVXTagSnapshot::keepInfo(TagLib::RIFF::Info::Tag* tag) {
    if (tag) {
        m_info = tag->fieldListMap();
    }
}

void HVXTagSnapshot::restoreID3v2(TagLib::ID3v2::Tag* tag) const {
    if (!tag || !m_frames) {
        return;
    }
    // Removal changes the list, so the front is taken each time instead of iterating; true also
    // deletes the frame.
    while (!tag->frameList().isEmpty()) {
        tag->removeFrame(tag->frameList().front(), true);
    }
    // Must match the version keepID3v2 rendered, as it decides how frame sizes are read.
    TagLib::ID3v2::Header header;
    header.setMajorVersion(4);
    for (const TagLib::ByteVector& data : *m_frames) {
        if (TagLib::ID3v2::Frame* frame =
                TagLib::ID3v2::FrameFactory::instance()->createFrame(data, &header)) {
            tag->addFrame(frame);
        }
    }
}

void HVXTagSnapshot::restoreID3v1(TagLib::ID3v1::Tag* tag) const {
    if (tag && m_v1) {
        tag->setProperties(*m_v1);
    }
}

void HVXTagSnapshot::restoreInfo(TagLib::RIFF::Info::Tag* tag) const {
    if (!tag || !m_info) {
        return;
    }
    // fieldListMap returns a copy, so removing fields from the tag does not disturb this loop.
    for (const auto& field : tag->fieldListMap()) {
        if (!m_info->contains(field.first)) {
            tag->removeField(field.first);
        }
    }
    for (const auto& field : *m_info) {
        tag->setFieldText(field.first, field.second);
    }
}
