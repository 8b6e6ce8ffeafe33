#include "HVXTagID3PayloadStubs.h"

#include <taglib/id3v2tag.h>

#include <QRandomGenerator>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "HVXTagID3.h"
#include "HVXTagID3FrameHeader.h"
#include "HVXTagID3Reading.h"

using TagLib::ByteVector;
using TagLib::ID3v2::Frame;

bool HVXTagID3HoldsPlainFields(const ByteVector& frame, unsigned int version) {
    const auto flags = static_cast<unsigned char>(frame[9]);
    return version == 3 ? (flags & 0xE0) == 0 : (flags & 0x4F) == 0;
}

void HVXTagID3WriteSize(char* out, unsigned long long size, unsigned int bits) {
    for (int i = 3; i >= 0; --i) {
        out[i] = char(size & ((1U << bits) - 1));
        size >>= bits;
    }
}

ByteVector HVXTagID3Token(quint64 nonce, unsigned int count) {
    ByteVector token(kHVXTagID3TokenSize, '\0');
    HVXTagID3WriteSize(token.data(), nonce, 8);
    HVXTagID3WriteSize(token.data() + 4, nonce >> 32, 8);
    HVXTagID3WriteSize(token.data() + 8, count, 8);
    return token;
}

namespace {

bool sameBytes(const ByteVector& a, const ByteVector& b) {
    return a.size() == b.size() &&
           (a.data() == b.data() || std::equal(a.begin(), a.end(), b.begin()));
}

// The bytes of the ID3v2 tag's header that count the bytes after it.

// Where a walked frame starts in the tag whose bytes it shares; null when it does not share them.
std::optional<unsigned int> offsetIn(const ByteVector& tag, const ByteVector& frame) {
    if (frame.data() < tag.data() || frame.data() + frame.size() > tag.data() + tag.size()) {
        return std::nullopt;
    }
    return unsigned(frame.data() - tag.data());
}

struct OriginalPayload {
    ByteVector payload;
    // The token standing for it in the original's frame; empty when that frame keeps it.
    ByteVector token;
};

// An original's frame as the stubbed original holds it, and whole, at offset in the original.
struct StubbedFrame {
    ByteVector stub;
    ByteVector whole;
    unsigned int offset;
};

// What a token stands for: a payload, and the original's frames holding it (none for a payload of
// the save's own).
struct SetAside {
    ByteVector payload;
    std::vector<StubbedFrame> originalFrames;
};

class PayloadStubs {
public:
    PayloadStubs(TagLib::ID3v2::Tag& tag, TagLib::ID3v2::Version version)
        : m_tag(tag), m_version(version == TagLib::ID3v2::v3 ? 3 : 4) {}

    // The original with its large payloads replaced by tokens; null when its frames cannot be
    // walked as the save's version, the same bytes.
    std::optional<ByteVector> stubOriginal(const ByteVector& original) {
        if (original.isEmpty()) return original;
        const HVXTagID3Walk walk = HVXTagID3WalkFrames(original);
        constexpr char kUnsynchronised = char(0x80);
        if (!walk.damage.isEmpty() || walk.version != m_version ||
            (original[5] & kUnsynchronised) != 0) {
            return std::nullopt;
        }
        const TagLib::ID3v2::Header header(original.mid(0, kHVXTagID3HeaderSize));
        ByteVector stubbed;
        unsigned int copied = 0;
        unsigned long long removed = 0;
        for (const ByteVector& frame : walk.frames) {
            if (frame.size() < kHVXTagID3HeaderSize + kHVXTagID3StubbedPayload ||
                !HVXTagID3HoldsPlainFields(frame, m_version)) {
                continue;
            }
            const std::unique_ptr<Frame> parsed = HVXTagID3ReadFrame(frame, header);
            const std::optional<ByteVector> payload =
                parsed ? HVXTagID3PayloadOf(*parsed) : std::nullopt;
            if (!payload || payload->size() < kHVXTagID3StubbedPayload) continue;
            const std::optional<unsigned int> offset = offsetIn(original, frame);
            // The payload the frame's last bytes, shared with the tag.
            if (!offset || payload->data() + payload->size() != frame.data() + frame.size()) {
                m_originals.push_back({*payload, ByteVector()});
                continue;
            }
            // Frames holding the same payload share its token, as they share TagLib's rendering.
            const auto same = std::find_if(
                m_originals.begin(), m_originals.end(), [&](const OriginalPayload& other) {
                    return !other.token.isEmpty() && sameBytes(other.payload, *payload);
                });
            const ByteVector token = same != m_originals.end() ? same->token : newToken();
            ByteVector stub = frame.mid(0, frame.size() - payload->size()) + token;
            HVXTagID3WriteSize(stub.data() + kHVXTagID3FrameSizeAt,
                               stub.size() - kHVXTagID3HeaderSize, m_version == 4 ? 7 : 8);
            stubbed.append(original.mid(copied, *offset - copied));
            stubbed.append(stub);
            copied = *offset + frame.size();
            m_originals.push_back({*payload, token});
            m_setAside.try_emplace(token, SetAside{*payload, {}})
                .first->second.originalFrames.push_back({stub, frame, *offset});
            removed += payload->size() - kHVXTagID3TokenSize;
        }
        if (removed == 0) return original;
        stubbed.append(original.mid(copied));
        HVXTagID3WriteSize(stubbed.data() + kHVXTagID3TagSizeAt,
                           walk.paddedSize - kHVXTagID3HeaderSize - removed, 7);
        return stubbed;
    }

    // Sets the tag's large payloads aside, each for the token of the original's frame holding the
    // same payload, or a new one; a payload held by an original's frame that keeps it stays.
    void setPayloadsAside() {
        for (Frame* frame : m_tag.frameList()) {
            const std::optional<ByteVector> payload = HVXTagID3PayloadOf(*frame);
            const HVXTagID3FrameHeader* header = HVXTagID3HeaderOf(frame);
            if (!payload || payload->size() < kHVXTagID3StubbedPayload ||
                header->unsynchronisation() || header->dataLengthIndicator()) {
                continue;
            }
            const auto same = std::find_if(m_originals.begin(), m_originals.end(),
                                           [&](const OriginalPayload& original) {
                                               return sameBytes(original.payload, *payload);
                                           });
            if (same != m_originals.end() && same->token.isEmpty()) continue;
            ByteVector token = same != m_originals.end() ? same->token : newToken();
            if (same == m_originals.end()) m_setAside.emplace(token, SetAside{*payload, {}});
            HVXTagID3SetPayloadOf(*frame, token);
            m_framesSetAside.emplace_back(frame, *payload);
            m_removed += payload->size() - kHVXTagID3TokenSize;
        }
    }

    bool anySetAside() const { return !m_setAside.empty(); }

    // TagLib's rendering of the tag with the payloads set aside, then put back. The header's count,
    // from which TagLib reckons the padding, is lessened by the payloads for the while: the
    // padding is what the whole rendering would have.
    ByteVector render() {
        TagLib::ID3v2::Header& header = *m_tag.header();
        const unsigned int count = header.tagSize();
        header.setTagSize(count > m_removed ? unsigned(count - m_removed) : 0);
        const ByteVector rendered =
            m_tag.render(m_version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
        header.setTagSize(unsigned(header.tagSize() + m_removed));
        for (const auto& [frame, payload] : m_framesSetAside)
            HVXTagID3SetPayloadOf(*frame, payload);
        return rendered;
    }

    // The bytes TagLib's rendering would have.
    unsigned long long wholeSize(const ByteVector& rendered) const {
        return rendered.size() + m_removed;
    }

    // kept (from the renderings with tokens) with each token's payload back: a frame as the stubbed
    // original holds it becomes the original's frame, any other takes the payload in place of the
    // token; null when kept cannot be walked. The original's frames put back are listed in
    // copiedFrames.
    std::optional<HVXTagID3Kept> putPayloadsBack(
        const HVXTagID3Kept& kept, std::vector<HVXTagID3CopiedFrame>& copiedFrames) const {
        const HVXTagID3Walk walk = HVXTagID3WalkFrames(kept.tag);
        if (!walk.damage.isEmpty()) return std::nullopt;
        struct Splice {
            unsigned int offset;
            const ByteVector* frame;
            const SetAside* setAside;
            const StubbedFrame* original;  // the original's frame in its place, or null
        };
        std::vector<Splice> splices;
        unsigned long long size = kept.tag.size();
        for (const ByteVector& frame : walk.frames) {
            if (frame.size() < kHVXTagID3HeaderSize + kHVXTagID3TokenSize) continue;
            const auto found = m_setAside.find(frame.mid(frame.size() - kHVXTagID3TokenSize));
            if (found == m_setAside.end()) continue;
            const std::optional<unsigned int> offset = offsetIn(kept.tag, frame);
            if (!offset) return std::nullopt;
            const SetAside& setAside = found->second;
            const auto original =
                std::find_if(setAside.originalFrames.begin(), setAside.originalFrames.end(),
                             [&](const StubbedFrame& stubbed) { return stubbed.stub == frame; });
            const StubbedFrame* keptFrame =
                original != setAside.originalFrames.end() ? &*original : nullptr;
            size += keptFrame ? keptFrame->whole.size() - frame.size()
                              : setAside.payload.size() - kHVXTagID3TokenSize;
            splices.push_back({*offset, &frame, &setAside, keptFrame});
        }
        if (QString refusal = HVXTagID3v2SizeRefusal(size); !refusal.isEmpty()) {
            return HVXTagID3Kept{ByteVector(), refusal};
        }
        ByteVector tag(unsigned(size), '\0');
        char* const begin = tag.data();
        char* out = begin;
        const char* in = kept.tag.data();
        unsigned int copied = 0;
        for (const Splice& splice : splices) {
            out = std::copy(in + copied, in + splice.offset, out);
            copied = splice.offset + splice.frame->size();
            if (splice.original) {
                const ByteVector& whole = splice.original->whole;
                copiedFrames.push_back(
                    {unsigned(out - begin), splice.original->offset, whole.size()});
                out = std::copy(whole.begin(), whole.end(), out);
                continue;
            }
            char* frameStart = out;
            out = std::copy(splice.frame->begin(), splice.frame->end() - kHVXTagID3TokenSize, out);
            out = std::copy(splice.setAside->payload.begin(), splice.setAside->payload.end(), out);
            HVXTagID3WriteSize(frameStart + kHVXTagID3FrameSizeAt,
                               (out - frameStart) - kHVXTagID3HeaderSize,
                               walk.version == 4 ? 7 : 8);
        }
        std::copy(in + copied, in + kept.tag.size(), out);
        HVXTagID3WriteSize(tag.data() + kHVXTagID3TagSizeAt, size - kHVXTagID3HeaderSize, 7);
        return HVXTagID3Kept{tag, kept.refusal};
    }

private:
    ByteVector newToken() { return HVXTagID3Token(m_nonce, unsigned(m_setAside.size())); }

    TagLib::ID3v2::Tag& m_tag;
    const unsigned int m_version;
    const quint64 m_nonce = QRandomGenerator::global()->generate64();
    std::vector<OriginalPayload> m_originals;
    std::map<ByteVector, SetAside> m_setAside;
    std::vector<std::pair<Frame*, ByteVector>> m_framesSetAside;
    unsigned long long m_removed = 0;
};

HVXTagID3Kept renderWhole(TagLib::ID3v2::Tag& tag, TagLib::ID3v2::Version version,
                          const ByteVector& original, const HVXTagID3Keeping& keep) {
    const ByteVector rendered = tag.render(version);
    if (QString refusal = HVXTagID3v2SizeRefusal(rendered.size()); !refusal.isEmpty()) {
        return {ByteVector(), refusal};
    }
    return keep(rendered, original);
}
}  // namespace

HVXTagID3Kept HVXTagID3RenderKept(TagLib::ID3v2::Tag& tag, TagLib::ID3v2::Version version,
                                  const ByteVector& original, const HVXTagID3Keeping& keep,
                                  std::vector<HVXTagID3CopiedFrame>* copied) {
    if (copied) copied->clear();
    PayloadStubs stubs(tag, version);
    const std::optional<ByteVector> stubbedOriginal = stubs.stubOriginal(original);
    if (!stubbedOriginal) return renderWhole(tag, version, original, keep);
    stubs.setPayloadsAside();
    if (!stubs.anySetAside()) return renderWhole(tag, version, original, keep);
    const ByteVector rendered = stubs.render();
    // TagLib would cut a larger count short.
    if (QString refusal = HVXTagID3v2SizeRefusal(stubs.wholeSize(rendered)); !refusal.isEmpty()) {
        return {ByteVector(), refusal};
    }
    std::vector<HVXTagID3CopiedFrame> copiedFrames;
    const std::optional<HVXTagID3Kept> kept =
        stubs.putPayloadsBack(keep(rendered, *stubbedOriginal), copiedFrames);
    if (!kept) return renderWhole(tag, version, original, keep);
    if (copied) *copied = std::move(copiedFrames);
    return *kept;
}
