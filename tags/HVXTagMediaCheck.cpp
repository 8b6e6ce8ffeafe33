#include "HVXTagMediaCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "audiofile/HVXMediaInput.h"

namespace {

QString ffmpegReason(int status) {
    if (const char* refusal = HVXMediaInputRefusal(status)) return QString::fromUtf8(refusal);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

bool readAt(int descriptor, int64_t offset, char* data, size_t size) {
    return offset >= 0 && ::pread(descriptor, data, size, offset) == ssize_t(size);
}

bool holdsAt(int descriptor, int64_t offset, const char* text) {
    char found[16];
    const size_t size = std::strlen(text);
    return readAt(descriptor, offset, found, size) && std::memcmp(found, text, size) == 0;
}

// Where the tags at the file's end begin (ID3v1 with its extended block, APE, Lyrics3 version
// 2, in any order): the demuxer would hand their bytes on in a last packet, which decoders pass
// over, so both files are read up to there.
int64_t trailingTagsStart(int descriptor, int64_t end) {
    constexpr int64_t kID3v1Size = 128;
    constexpr int64_t kExtendedSize = 227;
    constexpr int64_t kApeFooterSize = 32;
    constexpr int64_t kLyricsFooterSize = 15;
    for (;;) {
        if (holdsAt(descriptor, end - kID3v1Size, "TAG")) {
            end -= kID3v1Size;
            if (holdsAt(descriptor, end - kExtendedSize, "TAG+")) end -= kExtendedSize;
            continue;
        }
        if (holdsAt(descriptor, end - kApeFooterSize, "APETAGEX")) {
            uint8_t footer[kApeFooterSize];
            readAt(descriptor, end - kApeFooterSize, reinterpret_cast<char*>(footer),
                   sizeof footer);
            const auto le32 = [&](int at) {
                return uint32_t(footer[at]) | uint32_t(footer[at + 1]) << 8 |
                       uint32_t(footer[at + 2]) << 16 | uint32_t(footer[at + 3]) << 24;
            };
            // The size counts the items and the footer; a flag tells of a header before them.
            const int64_t size = int64_t(le32(12)) + ((le32(20) & 0x80000000u) ? 32 : 0);
            if (size < kApeFooterSize || size > end) return end;
            end -= size;
            continue;
        }
        if (holdsAt(descriptor, end - 9, "LYRICS200")) {
            char digits[7] = {};
            if (!readAt(descriptor, end - kLyricsFooterSize, digits, 6)) return end;
            const int64_t size = std::strtoll(digits, nullptr, 10) + kLyricsFooterSize;
            if (size <= kLyricsFooterSize || size > end ||
                !holdsAt(descriptor, end - size, "LYRICSBEGIN")) {
                return end;
            }
            end -= size;
            continue;
        }
        return end;
    }
}

// Where the ID3v2 tags that start the file end, as FFmpeg's opening measures them to skip them
// (one after another, each by its header's count, and a footer when its flag says so): the
// demuxer starts there, so the pictures in the tags, which may take hundreds of megabytes, are
// not read. The tags are checked by the save that wrote them.
int64_t leadingTagsEnd(int descriptor, int64_t end) {
    constexpr int64_t kHeaderSize = 10;
    int64_t start = 0;
    uint8_t header[kHeaderSize];
    while (start + kHeaderSize <= end &&
           readAt(descriptor, start, reinterpret_cast<char*>(header), sizeof header) &&
           std::memcmp(header, "ID3", 3) == 0 && header[3] != 0xff && header[4] != 0xff &&
           ((header[6] | header[7] | header[8] | header[9]) & 0x80) == 0) {
        const int64_t size = int64_t(header[6]) << 21 | int64_t(header[7]) << 14 |
                             int64_t(header[8]) << 7 | int64_t(header[9]);
        start += kHeaderSize + size + ((header[5] & 0x10) ? kHeaderSize : 0);
    }
    return std::min(start, end);
}

// The bytes of the MPEG audio frame whose header is at header, or 0 when they are no frame header.
int64_t mpegFrameLength(const uint8_t* header) {
    if (header[0] != 0xff || (header[1] & 0xe0) != 0xe0) return 0;
    const int version = (header[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (header[1] >> 1) & 3;    // 3 layer I, 2 layer II, 1 layer III
    const int bitrateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    const int padding = (header[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return 0;
    }
    // kbit/s: MPEG-1 layers I, II and III, then MPEG-2 and 2.5 layer I, then layers II and III.
    static constexpr int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr int64_t kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int64_t bitrate =
        kBitrates[mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4)][bitrateIndex] * int64_t(1000);
    const int64_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 3) return (12 * bitrate / rate + padding) * 4;
    return (layer == 1 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

// How far the last MPEG audio frame before end (the tags at the file's end) runs past it: its
// header declares more bytes than come before the tags, and decoders take the tags' first bytes
// as its last. The last frame is the latest header that two frames before it lead to, each
// ending where the next begins; 0 when it ends at end or no such frame is found near it.
int64_t lastFrameOverrun(int descriptor, int64_t start, int64_t end) {
    constexpr int64_t kLongestFrame = 2881;
    constexpr int64_t kHeaderSize = 4;
    const int64_t from = std::max(start, end - 4 * kLongestFrame);
    if (end - from < kHeaderSize) return 0;
    std::vector<uint8_t> bytes(size_t(end - from));
    if (!readAt(descriptor, from, reinterpret_cast<char*>(bytes.data()), bytes.size())) return 0;
    const auto length = [&](int64_t at) {
        return at >= from && at + kHeaderSize <= end ? mpegFrameLength(&bytes[size_t(at - from)])
                                                     : 0;
    };
    // The start of a frame that ends at at, or -1.
    const auto frameEndingAt = [&](int64_t at) -> int64_t {
        for (int64_t before = at - 1; before >= std::max(from, at - kLongestFrame); --before) {
            if (length(before) == at - before) return before;
        }
        return -1;
    };
    for (int64_t at = end - kHeaderSize; at >= from; --at) {
        const int64_t size = length(at);
        if (size == 0) continue;
        const int64_t previous = frameEndingAt(at);
        if (previous < 0 || frameEndingAt(previous) < 0) continue;
        return std::max<int64_t>(0, at + size - end);
    }
    return 0;
}

// One file's packets of the streams that are not attached pictures, in the demuxer's order.
class Demuxer {
public:
    Demuxer(int descriptor, const QByteArray& name, int stepMilliseconds)
        : m_descriptor(descriptor) {
        struct stat status;
        m_end =
            ::fstat(descriptor, &status) == 0 ? trailingTagsStart(descriptor, status.st_size) : 0;
        m_start = leadingTagsEnd(descriptor, m_end);
        m_status = HVXMediaInputOpenDescriptor(&m_input, descriptor, m_start, m_end,
                                               name.constData(), stepMilliseconds);
        if (m_status < 0) return;
        m_format = HVXMediaInputFormat(m_input);
        // The MP3 demuxer reads its packets from the first frame on in blocks of one size, so
        // the blocks hold the same bytes when the frames do: compared as they come, without the
        // parser cutting frames out of them, which is most of the work.
        if (std::strcmp(formatName(), "mp3") == 0) {
            m_format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        }
        addStreams();
    }
    ~Demuxer() { HVXMediaInputClose(&m_input); }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Negative when the file did not open as media.
    int status() const { return m_status; }
    const char* formatName() const { return m_format->iformat->name; }
    const char* kind() const { return HVXMediaInputKind(m_input); }
    const std::vector<const AVStream*>& streams() const { return m_streams; }
    // Where the demuxer starts (after the leading tags) and ends (before the trailing ones).
    int64_t start() const { return m_start; }
    int64_t end() const { return m_end; }

    // Whether other reads the very bytes this demuxer reads, compared a block at a time.
    bool readsTheBytesOf(const Demuxer& other) const {
        const int64_t size = m_end - m_start;
        if (other.m_end - other.m_start != size) return false;
        // Small enough to come from the heap again at each check, not from fresh pages.
        constexpr int64_t kBlock = 64 * 1024;
        std::vector<char> mine(size_t(std::min(kBlock, std::max<int64_t>(size, 1))));
        std::vector<char> theirs(mine.size());
        for (int64_t done = 0; done < size;) {
            const auto count = size_t(std::min<int64_t>(int64_t(mine.size()), size - done));
            if (!readAt(m_descriptor, m_start + done, mine.data(), count) ||
                !readAt(other.m_descriptor, other.m_start + done, theirs.data(), count) ||
                std::memcmp(mine.data(), theirs.data(), count) != 0) {
                return false;
            }
            done += int64_t(count);
        }
        return true;
    }

    // The next packet of a compared stream, its stream_index made the stream's place in
    // streams(); 0, or the demuxer's end (AVERROR_EOF) or error, kHVXMediaTimedOut when reading
    // it took too long.
    int next(AVPacket* packet) {
        for (;;) {
            HVXMediaInputStartStep(m_input);
            const int status = HVXMediaInputStatus(m_input, av_read_frame(m_format, packet));
            if (status < 0) return status;
            // Some containers make streams as their packets come.
            if (size_t(packet->stream_index) >= m_ordinals.size()) addStreams();
            const int ordinal = m_ordinals[size_t(packet->stream_index)];
            if (ordinal >= 0) {
                packet->stream_index = ordinal;
                return 0;
            }
            av_packet_unref(packet);
        }
    }

private:
    // Gives the streams not yet seen their places.
    void addStreams() {
        for (size_t i = m_ordinals.size(); i < m_format->nb_streams; ++i) {
            const AVStream* stream = m_format->streams[i];
            m_ordinals.push_back(
                (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? -1 : int(m_streams.size()));
            if (m_ordinals.back() >= 0) m_streams.push_back(stream);
        }
    }

    const int m_descriptor;
    HVXMediaInput* m_input = nullptr;
    int64_t m_start = 0;
    int64_t m_end = 0;
    AVFormatContext* m_format = nullptr;
    int m_status = 0;
    std::vector<int> m_ordinals;
    std::vector<const AVStream*> m_streams;
};

// What decoding a stream depends on besides its packets, by name.
std::vector<std::pair<const char*, int64_t>> decodingParameters(const AVStream& stream) {
    const AVCodecParameters& p = *stream.codecpar;
    return {{"kind", p.codec_type},
            {"codec", p.codec_id},
            {"codec tag", p.codec_tag},
            {"sample format", p.format},
            {"sample rate", p.sample_rate},
            {"channel count", p.ch_layout.nb_channels},
            {"channel order", p.ch_layout.order},
            {"channel mask",
             p.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? int64_t(p.ch_layout.u.mask) : 0},
            {"bits per sample", p.bits_per_coded_sample},
            {"bits per raw sample", p.bits_per_raw_sample},
            {"block size", p.block_align},
            {"frame size", p.frame_size},
            {"priming", p.initial_padding},
            {"trailing padding", p.trailing_padding},
            {"seek preroll", p.seek_preroll},
            {"width", p.width},
            {"height", p.height},
            {"time base numerator", stream.time_base.num},
            {"time base denominator", stream.time_base.den}};
}

QString streamDifference(const AVStream& original, const AVStream& saved) {
    const auto before = decodingParameters(original);
    const auto after = decodingParameters(saved);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].second != after[i].second) {
            return QStringLiteral("its %1 is %2, not %3")
                .arg(QLatin1String(before[i].first))
                .arg(after[i].second)
                .arg(before[i].second);
        }
    }
    const QByteArray extraBefore(reinterpret_cast<const char*>(original.codecpar->extradata),
                                 original.codecpar->extradata_size);
    const QByteArray extraAfter(reinterpret_cast<const char*>(saved.codecpar->extradata),
                                saved.codecpar->extradata_size);
    return extraBefore == extraAfter ? QString()
                                     : QStringLiteral("its decoder configuration differs");
}

bool sameSideData(const AVPacket& a, const AVPacket& b) {
    if (a.side_data_elems != b.side_data_elems) return false;
    for (int i = 0; i < a.side_data_elems; ++i) {
        const AVPacketSideData& x = a.side_data[i];
        const AVPacketSideData& y = b.side_data[i];
        if (x.type != y.type || x.size != y.size || std::memcmp(x.data, y.data, x.size) != 0) {
            return false;
        }
    }
    return true;
}

bool samePacket(const AVPacket& a, const AVPacket& b) {
    return a.stream_index == b.stream_index && a.pts == b.pts && a.dts == b.dts &&
           a.duration == b.duration && a.flags == b.flags && a.size == b.size &&
           (a.size == 0 || std::memcmp(a.data, b.data, size_t(a.size)) == 0) && sameSideData(a, b);
}

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// How the media of the new file differs from the file's, an empty string, or nothing when a read
// was cut short by the time bound, which proves nothing either way.
std::optional<QString> newFileDifference(Demuxer& before, Demuxer& after) {
    if (after.status() == kHVXMediaTimedOut) return std::nullopt;
    if (after.status() < 0) {
        return QStringLiteral("the new file does not read as media (%1)")
            .arg(ffmpegReason(after.status()));
    }
    if (std::strcmp(before.formatName(), after.formatName()) != 0) {
        return QStringLiteral("the new file reads as another format (%1, not %2)")
            .arg(QLatin1String(after.formatName()), QLatin1String(before.formatName()));
    }
    if (before.streams().size() != after.streams().size()) {
        return QStringLiteral("the new file holds %1 streams, not %2")
            .arg(after.streams().size())
            .arg(before.streams().size());
    }
    for (size_t i = 0; i < before.streams().size(); ++i) {
        const QString difference = streamDifference(*before.streams()[i], *after.streams()[i]);
        if (!difference.isEmpty()) {
            return QStringLiteral("the new file's stream %1 differs: %2").arg(i).arg(difference);
        }
    }
    // MP3 packets are the bytes the demuxer reads, cut in blocks of one size: the same bytes are
    // the same packets, known without demuxing them.
    if (std::strcmp(before.formatName(), "mp3") == 0 && before.readsTheBytesOf(after)) {
        return QString();
    }
    const Packet a(av_packet_alloc());
    const Packet b(av_packet_alloc());
    if (!a || !b) return ffmpegReason(AVERROR(ENOMEM));
    for (qint64 packets = 0;; ++packets) {
        const int endBefore = before.next(a.get());
        const int endAfter = after.next(b.get());
        if (endBefore < 0 || endAfter < 0) {
            // Both files end alike: at their ends, or where the demuxer cannot go on in either.
            if (endBefore == kHVXMediaTimedOut || endAfter == kHVXMediaTimedOut) {
                return std::nullopt;
            }
            if (endBefore == endAfter) return QString();
            return endBefore < 0
                       ? QStringLiteral("the new file holds more than the file's %1 packets")
                             .arg(packets)
                       : QStringLiteral("the new file's packets end after %1 (%2)")
                             .arg(packets)
                             .arg(ffmpegReason(endAfter));
        }
        const bool same = samePacket(*a, *b);
        av_packet_unref(a.get());
        av_packet_unref(b.get());
        if (!same) {
            return QStringLiteral("the new file's packet %1 differs from the file's")
                .arg(packets + 1);
        }
    }
}
// Up to count bytes of the file from offset on, fewer where it ends.
QByteArray bytesFrom(int descriptor, int64_t offset, int64_t count) {
    QByteArray bytes(qsizetype(count), '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), size_t(count), offset);
    bytes.resize(got < 0 ? 0 : qsizetype(got));
    return bytes;
}

// Whether the new file's MPEG audio ends as the file's: the bytes of the tags at its end that the
// file's last frame runs into (which decoders take as the frame's) are the same.
QString lastFrameDifference(int original, const Demuxer& before, int saved, const Demuxer& after) {
    const int64_t overrun = lastFrameOverrun(original, before.start(), before.end());
    if (overrun == 0 ||
        bytesFrom(original, before.end(), overrun) == bytesFrom(saved, after.end(), overrun)) {
        return QString();
    }
    return QStringLiteral(
        "the new file's last frame differs: it runs into the tag at the end of the file, whose "
        "bytes changed");
}
}  // namespace

QString HVXTagMediaDifference(int original, int saved, const QByteArray& name,
                              int stepMilliseconds) {
    const QString unchecked =
        QStringLiteral(
            "its audio could not be checked against the file's: reading it took longer than %1 "
            "seconds at one step")
            .arg(stepMilliseconds / 1000.0);
    Demuxer before(original, name, stepMilliseconds);
    if (before.status() == kHVXMediaTimedOut) return unchecked;
    if (before.status() < 0) {
        return QStringLiteral("its audio could not be read to check the save against it (%1)")
            .arg(ffmpegReason(before.status()));
    }
    // The tag is written as the name says: into a file of another format it would damage it.
    const char* named = HVXMediaKindOfName(name.constData());
    if (named && std::strcmp(named, before.kind()) != 0) {
        return QStringLiteral(
                   "it holds %1 audio, not the %2 its name says, and a tag written for "
                   "%2 would damage it")
            .arg(QLatin1String(before.kind()), QLatin1String(named));
    }
    Demuxer after(saved, name, stepMilliseconds);
    const std::optional<QString> compared = newFileDifference(before, after);
    if (!compared) return unchecked;
    QString difference = *compared;
    if (difference.isEmpty() && std::strcmp(before.formatName(), "mp3") == 0) {
        difference = lastFrameDifference(original, before, saved, after);
    }
    return difference.isEmpty() ? difference
                                : QStringLiteral("the save would change its audio: ") + difference;
}

QString HVXTagMediaDifference(int original, int saved, const QByteArray& name) {
    return HVXTagMediaDifference(original, saved, name, kHVXMediaStepSeconds * 1000);
}
