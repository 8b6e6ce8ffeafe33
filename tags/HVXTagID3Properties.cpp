// HVXTagID3: the custom properties in GEOB frames, and the frames of the DJ programs.
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/privateframe.h>

#include "HVXTagID3.h"

using TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
using TagLib::ID3v2::PrivateFrame;

// Walks the GEOB frames in tag order and returns the first whose description, as UTF-8, equals the
// whole text given. Without an ID3v2 tag, or with a null or empty description, nothing matches.
// The frame returned still belongs to the tag.
TagLib::ID3v2::Frame* HVXTagID3::findGEOBFrame(const char* description) const {
    if (!m_v2Tag || !description || !*description) {
        return nullptr;
    }
    for (TagLib::ID3v2::Frame* frame : m_v2Tag->frameList("GEOB")) {
        auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame);
        if (object && object->description().to8Bit(true) == description) {
            return object;
        }
    }
    return nullptr;
}

QByteArray HVXTagID3::hvxTagPropertyData(const char* description) const {
    auto* frame = dynamic_cast<GeneralEncapsulatedObjectFrame*>(findGEOBFrame(description));
    if (!frame) {
        return QByteArray();
    }
    const TagLib::ByteVector object = payloadOf(frame->object());
    // The constructor copies the bytes, so the result outlives the local vector.
    return QByteArray(object.data(), object.size());
}

void HVXTagID3::setHvxTagPropertyData(const QByteArray& payload, const char* description) {
    if (!m_v2Tag || !description || !*description) {
        return;
    }
    auto* frame = dynamic_cast<GeneralEncapsulatedObjectFrame*>(findGEOBFrame(description));
    // Null and empty differ here: a null payload deletes the frame, while an empty one that is not
    // null is stored as an empty object.
    if (payload.isNull()) {
        if (frame) {
            m_v2Tag->removeFrame(frame, true);
        }
        return;
    }
    const TagLib::ByteVector object(payload.constData(), uint(payload.size()));
    if (frame) {
        // Only the object is replaced; the frame keeps its own MIME type, file name and text
        // encoding.
        frame->setObject(object);
        return;
    }
    frame = new GeneralEncapsulatedObjectFrame();
    frame->setTextEncoding(TagLib::String::Latin1);
    frame->setMimeType("application/json");
    frame->setFileName(TagLib::String());
    frame->setDescription(TagLib::String(description, TagLib::String::Latin1));
    frame->setObject(object);
    // The tag owns the frame from here on, so it is not deleted here.
    m_v2Tag->addFrame(frame);
}

bool HVXTagID3::hasSeratoMetadata() {
    if (!m_v2Tag) {
        return false;
    }
    for (TagLib::ID3v2::Frame* frame : m_v2Tag->frameList("GEOB")) {
        auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame);
        // The name may stand anywhere in the description, but its case must match.
        if (object && object->description().find("Serato") >= 0) {
            return true;
        }
    }
    return false;
}

TagLib::ID3v2::Frame* HVXTagID3::findTraktorPrivateFrame() const {
    if (!m_v2Tag) {
        return nullptr;
    }
    for (TagLib::ID3v2::Frame* frame : m_v2Tag->frameList("PRIV")) {
        auto* owned = dynamic_cast<PrivateFrame*>(frame);
        if (owned && owned->owner().find("TRAKTOR") >= 0) {
            return owned;
        }
    }
    return nullptr;
}

bool HVXTagID3::hasTraktorMetadata() { return findTraktorPrivateFrame() != nullptr; }

void HVXTagID3::setTraktorCuePoints(const HVXTagCuePointList& cuePoints) {
    // Each removal deletes the frame and changes the list, so the search starts afresh until it
    // finds none. Without a tag it finds none at once, which keeps m_v2Tag from being used when
    // null.
    while (TagLib::ID3v2::Frame* frame = findTraktorPrivateFrame()) {
        m_v2Tag->removeFrame(frame, true);
    }
    HVXTag::setTraktorCuePoints(cuePoints);
}
