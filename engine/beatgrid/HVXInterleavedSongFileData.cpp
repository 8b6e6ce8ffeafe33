/*
 * Reads a whole song into memory as PCM of the format the caller asks for. loadURL clears the
 * previous results and picks the route: an ordinary file goes block by block through HVXAudioFile,
 * on request past the waveform analyzer too, while a stems MP4 is decoded with FFmpeg by one
 * thread per track. Where a reader delivers float instead of the wanted format, HVX::ConvertAudio
 * makes the last step. The stems threads share m_frameCount and the result map under m_lock. The
 * switches for stems decoding and waveform analysis have to be set before loadURL, which reads
 * them once per load.
 */
#include "HVXInterleavedSongFileData.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "ConvertAudio.h"
#include "Mp4BoxReader.h"
#include "audiofile/HVXAudioFile.h"
#include "audiofile/HVXMediaInput.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

constexpr UInt32 kReadFrames = 4096;
constexpr double kReservationSeconds = 1020.0;
constexpr qsizetype kUnknownLengthReservation = 10000000;
constexpr size_t kMaxStemMetadataBytes = 1 << 20;

QString pathOf(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

// The PcmFormat that HVX::ConvertAudio can produce for a read format, if any.
std::optional<HVX::PcmFormat> convertibleFormat(const AudioStreamBasicDescription& f) {
    const UInt32 flags = f.mFormatFlags;
    // The flag for separate channel buffers matters only above one channel, since a mono buffer
    // looks the same either way. The rate test is negated so that NaN is refused before it reaches
    // lround.
    if (f.mFormatID != kAudioFormatLinearPCM || (flags & kAudioFormatFlagIsBigEndian) ||
        ((flags & kAudioFormatFlagIsNonInterleaved) && f.mChannelsPerFrame > 1) ||
        f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > 64 || !(f.mSampleRate >= 1.0) ||
        f.mSampleRate > 1536000.0) {
        return std::nullopt;
    }
    const bool isFloat = flags & kAudioFormatFlagIsFloat;
    const bool isSigned = flags & kAudioFormatFlagIsSignedInteger;
    const UInt32 bits = f.mBitsPerChannel;
    const bool supported =
        isFloat ? (bits == 32 || bits == 64)
                : (bits == 8 ? !isSigned : isSigned && (bits == 16 || bits == 24 || bits == 32));
    if (!supported) return std::nullopt;
    HVX::PcmFormat format{static_cast<int32_t>(std::lround(f.mSampleRate)),
                          static_cast<int32_t>(f.mChannelsPerFrame), static_cast<int32_t>(bits),
                          isFloat, 0};
    // A stated frame size has to match the one PcmFormat computes, or the converted samples would
    // not land where the caller expects them. A size of 0 counts as not stated and is accepted.
    if (f.mBytesPerFrame != 0 && f.mBytesPerFrame != static_cast<UInt32>(format.BytesPerFrame())) {
        return std::nullopt;
    }
    return format;
}

AudioStreamBasicDescription floatFormat(double rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    f.mBitsPerChannel = 32;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = 4 * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

// What the whole file will take in the read format, never more than kReservationSeconds of it;
// the data grows past that as it arrives.
qsizetype reservationBytes(SInt64 length, double fileRate, double formatRate,
                           UInt32 bytesPerFrame) {
    if (length <= 0 || !(fileRate > 0) || !(formatRate > 0)) return kUnknownLengthReservation;
    // Rounding the rate ratio up reserves too much rather than too little: 7,938,000 frames at
    // 44100 Hz read at 48000 Hz count double, 15,876,000 frames, or 63,504,000 bytes at 4 bytes a
    // frame. The limit of 1020 s, here 48,960,000 frames, is not reached.
    const double frames = static_cast<double>(length) * std::ceil(formatRate / fileRate);
    const double bytes = std::min(frames, kReservationSeconds * formatRate) * bytesPerFrame;
    return bytes > 0 ? static_cast<qsizetype>(bytes) : kUnknownLengthReservation;
}

// The close and free functions used by these deleters take the address of a pointer, which the
// by-value parameter supplies.
struct MediaInputCloser {
    void operator()(HVXMediaInput* input) const { HVXMediaInputClose(&input); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* swr) const { swr_free(&swr); }
};
using MediaInput = std::unique_ptr<HVXMediaInput, MediaInputCloser>;

MediaInput openInput(const QString& path) {
    HVXMediaInput* input = nullptr;
    if (HVXMediaInputOpen(&input, HVXFilePath::toNative(path).constData()) < 0) return nullptr;
    return MediaInput(input);
}

// The rates every audio reader takes; a track declaring another could make a resampler reserve
// gigabytes for a few bytes of file.
bool isSupportedRate(int sampleRate) {
    return sampleRate >= kHVXAudioFileMinSampleRate && sampleRate <= kHVXAudioFileMaxSampleRate;
}

// Returns container indices in file order; a stem's track number is a position in this list. In a
// file with one video stream followed by audio streams, track 0 is stream 1.
std::vector<int> audioStreams(const AVFormatContext& context) {
    std::vector<int> streams;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streams.push_back(static_cast<int>(i));
        }
    }
    return streams;
}

// Decodes one audio track of a stems file into interleaved PCM of the target format: FFmpeg
// resamples to float at the target rate and channel count, HVX::ConvertAudio does the rest.
class StemTrackReader {
public:
    // Only stores its arguments. The file is opened in read(), on the thread that calls it, so
    // parallel readers of one path share no demuxer or decoder.
    StemTrackReader(const QString& path, int track, const HVX::PcmFormat& target)
        : m_path(path), m_track(track), m_target(target) {}

    // False when the track could not be opened (logged); a decoding error part way only ends
    // the track early, keeping what was read.
    bool read(QByteArray& data, uint64_t& frames) {
        m_input = openInput(m_path);
        if (!m_input) {
            HVXLog(QStringLiteral("Unable to load asset: %1").arg(m_path));
            return false;
        }
        m_format = HVXMediaInputFormat(m_input.get());
        const std::vector<int> streams = audioStreams(*m_format);
        if (m_track >= static_cast<int>(streams.size()) || !openDecoder(streams[m_track])) {
            HVXLog(QStringLiteral("Failed to open stems file track reader"));
            return false;
        }
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame) {
            HVXLog(QStringLiteral("Failed to open stems file track reader"));
            return false;
        }
        int status = 0;
        // Each packet is drained as soon as it is sent, since a decoder with undrained output may
        // refuse the next one with AVERROR(EAGAIN), which would end the track here. A negative
        // status, the end of the file included, leaves the loop, but only after the packet in hand
        // has been released.
        while (status >= 0 && (status = readPacket()) >= 0) {
            if (m_packet->stream_index == m_stream) {
                status = avcodec_send_packet(m_codec.get(), m_packet.get());
                if (status >= 0) status = drain(data, frames);
            }
            av_packet_unref(m_packet.get());
        }
        // A null packet at the end of the file puts the decoder into draining mode, so that the
        // frames it still holds come out.
        if (status == AVERROR_EOF) {
            status = avcodec_send_packet(m_codec.get(), nullptr);
            if (status >= 0) status = drain(data, frames);
            if (status >= 0 && m_swr) status = convert(nullptr, 0, data, frames);
        }
        if (status < 0 && status != AVERROR_EOF) {
            HVXLog(QStringLiteral("reading block buffer returned: %1").arg(status));
        }
        return true;
    }

private:
    // The next packet, within a step of its own.
    int readPacket() {
        HVXMediaInputStartStep(m_input.get());
        return HVXMediaInputStatus(m_input.get(), av_read_frame(m_format, m_packet.get()));
    }

    // Marking the other streams as discarded lets the demuxer skip their packets, which matters
    // because each track's reader walks the whole file. Demuxers may ignore the mark, so read()
    // still compares stream_index.
    bool openDecoder(int stream) {
        m_stream = stream;
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            m_format->streams[i]->discard =
                static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        const AVCodecParameters* parameters = m_format->streams[stream]->codecpar;
        if (!isSupportedRate(parameters->sample_rate)) return false;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder) return false;
        m_codec.reset(avcodec_alloc_context3(decoder));
        return m_codec && avcodec_parameters_to_context(m_codec.get(), parameters) >= 0 &&
               avcodec_open2(m_codec.get(), decoder, nullptr) >= 0;
    }

    // One packet can yield no frame, one or several, so frames are taken until the decoder asks
    // for more input; its AVERROR(EAGAIN) then counts as success. The resampler is set up on the
    // first frame, whose sample format, rate and layout are those actually decoded.
    int drain(QByteArray& data, uint64_t& frames) {
        int status;
        while ((status = avcodec_receive_frame(m_codec.get(), m_frame.get())) >= 0) {
            if (!m_swr) status = setUpResampler(*m_frame);
            if (status >= 0) {
                status = convert(const_cast<const uint8_t**>(m_frame->extended_data),
                                 m_frame->nb_samples, data, frames);
            }
            av_frame_unref(m_frame.get());
            if (status < 0) return status;
        }
        return status == AVERROR(EAGAIN) ? 0 : status;
    }

    int setUpResampler(const AVFrame& frame) {
        // Resampling a rate the header did not promise could need any amount of memory.
        if (!isSupportedRate(frame.sample_rate)) return AVERROR_INVALIDDATA;
        AVChannelLayout in{};
        AVChannelLayout out{};
        // Some files give only a channel count. The default layout for that count stands in,
        // stereo for two channels, since the resampler needs to know which channel is which.
        if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_copy(&in, &frame.ch_layout);
        } else {
            av_channel_layout_default(&in, frame.ch_layout.nb_channels);
        }
        if (m_target.channels == in.nb_channels) {
            av_channel_layout_copy(&out, &in);  // the same layout: channels pass through unmixed
        } else {
            av_channel_layout_default(&out, m_target.channels);
        }
        SwrContext* swr = nullptr;
        int status = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, m_target.sampleRate, &in,
                                         static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
        m_swr.reset(swr);
        if (status >= 0) status = swr_init(m_swr.get());
        // The resampler keeps its own copies of the layouts, and these two have to be released on
        // failure as well, so the status is returned only after them.
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return status;
    }

    // Runs input (null to flush) through the resampler and appends it in the target format.
    int convert(const uint8_t** input, int count, QByteArray& data, uint64_t& frames) {
        // This is an upper bound that includes samples the resampler still holds back, so the
        // output buffer cannot be too small. The extra frame keeps the buffer from being empty
        // when the bound is 0. Interleaved float has a single plane, hence one output pointer and
        // a size multiplied by the channel count.
        const int room = swr_get_out_samples(m_swr.get(), count);
        if (room < 0) return room;
        m_float.resize(static_cast<size_t>(room + 1) * static_cast<size_t>(m_target.channels));
        uint8_t* output = reinterpret_cast<uint8_t*>(m_float.data());
        const int converted = swr_convert(m_swr.get(), &output, room + 1, input, count);
        // A result of 0 is no error: the resampler has taken the input but has nothing to give
        // yet.
        if (converted <= 0) return converted;
        // Rate and channel count already match the target, so ConvertAudio changes only the sample
        // type.
        const HVX::PcmFormat floats{m_target.sampleRate, m_target.channels, 32, true, 0};
        const qsizetype bytes = static_cast<qsizetype>(converted) * m_target.BytesPerFrame();
        const qsizetype offset = data.size();
        data.resize(offset + bytes);
        HVX::ConvertAudio(m_float.data(), floats, data.data() + offset, m_target, converted);
        frames += static_cast<uint64_t>(converted);
        return 0;
    }

    QString m_path;
    int m_track;
    HVX::PcmFormat m_target;
    MediaInput m_input;
    AVFormatContext* m_format = nullptr;  // the input's
    // The container's index of the stream, unlike m_track, which counts audio streams only.
    int m_stream = -1;
    std::unique_ptr<AVCodecContext, CodecContextFreer> m_codec;
    std::unique_ptr<AVPacket, PacketFreer> m_packet;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<SwrContext, ResamplerFreer> m_swr;
    std::vector<float> m_float;
};

}  // namespace

// The suffix is tested first, in any letter case, so that other files are not opened just to be
// turned down. An MP4 with another number of audio tracks gives false and loads as an ordinary
// song.
bool HVXInterleavedSongFileData::isStemFileURL(const QUrl& url) {
    const QString path = pathOf(url);
    if (QFileInfo(path).suffix().toLower() != QLatin1String("mp4")) return false;
    const MediaInput input = openInput(path);
    if (!input) {
        HVXLog(QStringLiteral("Could not create asset for URL: %1").arg(url.toString()));
        return false;
    }
    return audioStreams(*HVXMediaInputFormat(input.get())).size() ==
           static_cast<size_t>(kStemTrackCount);
}

void HVXInterleavedSongFileData::loadURL(const QUrl& url,
                                         const AudioStreamBasicDescription& format) {
    m_waveform.reset();
    m_dataFormat = format;
    m_frameCount = 0;
    m_stemData.clear();
    m_stemNames.clear();
    m_data = QByteArray();
    // Only the ordinary route feeds the analyzer, so a request for the waveform sends even a stems
    // file there. The file test stands last because it opens the file.
    if (m_disableStemsDecoding || m_shouldAnalyzeWaveform || !isStemFileURL(url)) {
        loadHVXAudioFileURL(url, format);
    } else {
        loadSTEMSAudioFileURL(url, format);
    }
}

void HVXInterleavedSongFileData::loadHVXAudioFileURL(const QUrl& url,
                                                     const AudioStreamBasicDescription& format) {
    std::unique_ptr<HVXNewWaveformAnalyzer> analyzer;
    if (m_shouldAnalyzeWaveform) analyzer = std::make_unique<HVXNewWaveformAnalyzer>();

    // A plain owning pointer: once the open has succeeded, each way out of this method has to
    // dispose of it.
    HVXAudioFile* file = nullptr;
    OSStatus status = HVXAudioFileOpen(&file, HVXFilePath::toNative(pathOf(url)).constData());
    if (status != 0) {
        HVXLog(QStringLiteral("couldn't open extaudiofile: %1").arg(status));
        return;
    }
    SInt64 length = 0;
    status = HVXAudioFileGetLengthFrames(file, &length);
    if (status != 0) {
        HVXLog(QStringLiteral("couldn't get file length: %1").arg(status));
        // A length of 0 only makes the reservation fall back to its fixed size; reading goes on
        // until the reader returns no frames. An unknown file format has the same effect, through
        // its rate of 0.
        length = 0;
    }
    AudioStreamBasicDescription fileFormat{};
    status = HVXAudioFileGetFileStreamFormat(file, &fileFormat);
    if (status != 0) HVXLog(QStringLiteral("couldn't get file format: %1").arg(status));

    // A reader that cannot deliver the format itself reads float, which ConvertAudio turns into
    // the format (the FLAC reader delivers float only).
    std::optional<HVX::PcmFormat> converted;
    status = HVXAudioFileSetReadStreamFormat(file, &format);
    if (status != 0) {
        converted = convertibleFormat(format);
        const AudioStreamBasicDescription floats =
            converted ? floatFormat(format.mSampleRate, format.mChannelsPerFrame) : format;
        if (!converted || HVXAudioFileSetReadStreamFormat(file, &floats) != 0) {
            HVXLog(QStringLiteral("couldn't set client data format: %1").arg(status));
            HVXAudioFileDispose(file);
            return;
        }
    }
    // Two frame sizes are in play: bytesPerFrame is what gets stored, readBytesPerFrame what the
    // reader delivers. For 16-bit stereo taken through float these are 4 and 8. Without a
    // conversion they are equal, and a size the caller left at 0 is worked out from channels and
    // bits, 2 * 16 / 8 = 4.
    const UInt32 bytesPerFrame = converted ? static_cast<UInt32>(converted->BytesPerFrame())
                                 : format.mBytesPerFrame
                                     ? format.mBytesPerFrame
                                     : format.mChannelsPerFrame * format.mBitsPerChannel / 8;
    const UInt32 readBytesPerFrame = converted ? 4 * format.mChannelsPerFrame : bytesPerFrame;
    if (bytesPerFrame == 0) {
        HVXLog(QStringLiteral("couldn't set client data format: %1").arg(kHVXAudioFileParamError));
        HVXAudioFileDispose(file);
        return;
    }

    QByteArray data;
    data.reserve(
        reservationBytes(length, fileFormat.mSampleRate, format.mSampleRate, bytesPerFrame));
    std::vector<uint8_t> block(static_cast<size_t>(kReadFrames) * readBytesPerFrame);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
    list.mBuffers[0].mData = block.data();
    for (;;) {
        // The read gets both the buffer size and the frame count by address and may change them,
        // so they are set afresh for each block.
        list.mBuffers[0].mDataByteSize = static_cast<UInt32>(block.size());
        UInt32 frames = kReadFrames;
        status = HVXAudioFileRead(file, &frames, &list);
        if (status != 0) {
            HVXLog(QStringLiteral("ExtAudioFileRead() returned %1").arg(status));
            break;
        }
        if (frames == 0) break;
        // The data grows by the frames actually delivered, as a block can be shorter than
        // kReadFrames. After a read error, what was stored before it is kept.
        const qsizetype offset = data.size();
        data.resize(offset + static_cast<qsizetype>(frames) * bytesPerFrame);
        if (converted) {
            const HVX::PcmFormat floats{converted->sampleRate, converted->channels, 32, true, 0};
            HVX::ConvertAudio(block.data(), floats, data.data() + offset, *converted,
                              static_cast<int>(frames));
        } else {
            std::memcpy(data.data() + offset, block.data(),
                        static_cast<size_t>(frames) * bytesPerFrame);
        }
        // The analyzer sees the block as it was read, float on the converting route, and has to
        // run before the next read overwrites it.
        if (analyzer) analyzer->analyzeFrames(frames, &list);
        m_frameCount += frames;
    }
    if (analyzer) {
        analyzer->finishAnalysis();
        m_waveform = analyzer->waveform();
    }
    m_data = data;
    HVXAudioFileDispose(file);
}

void HVXInterleavedSongFileData::loadSTEMSAudioFileURL(const QUrl& url,
                                                       const AudioStreamBasicDescription& format) {
    const QString path = pathOf(url);
    {
        const MediaInput probe = openInput(path);
        if (!probe) {
            HVXLog(QStringLiteral("Could not create asset for URL: %1").arg(url.toString()));
            return;
        }
        const size_t tracks = audioStreams(*HVXMediaInputFormat(probe.get())).size();
        if (tracks != static_cast<size_t>(kStemTrackCount)) {
            HVXLog(QStringLiteral("Stems file '%1' contains %2 audio tracks (expected: 5)")
                       .arg(url.toString())
                       .arg(tracks));
            return;
        }
    }
    readStemNames(path);

    const std::optional<HVX::PcmFormat> target = convertibleFormat(format);
    // The map is ordered by track number, so the buffers are appended in track order whichever
    // thread finishes first.
    std::map<int, QByteArray> results;
    std::vector<std::thread> tasks;
    for (int track = 0; track < kStemTrackCount && target; ++track) {
        // Each thread decodes into a buffer of its own without the lock and takes it only to hand
        // over the result. The captured references stay good because the threads are joined before
        // this method returns. Without a target format no thread is started and the results stay
        // empty.
        tasks.emplace_back([this, &results, &path, &target, track] {
            QByteArray data;
            uint64_t frames = 0;
            StemTrackReader reader(path, track, *target);
            if (!reader.read(data, frames)) return;
            const std::lock_guard<std::mutex> lock(m_lock);
            // Tracks may differ in length, and the longest one counts: 1000 and 990 frames give
            // 1000. The shorter buffers are not padded, so code reading a stem has to go by its
            // own size.
            m_frameCount = std::max(m_frameCount, frames);
            results[track] = data;
        });
    }
    for (auto& task : tasks) task.join();
    if (!target) HVXLog(QStringLiteral("Failed to open stems file track reader"));

    // One failed track fails the whole load, so m_stemData holds either the full set of tracks or
    // nothing.
    if (results.size() != static_cast<size_t>(kStemTrackCount)) {
        m_frameCount = 0;
        return;
    }
    for (const auto& [track, data] : results) m_stemData.append(data);
    // QByteArray shares its contents, so m_data and the first stem take the memory of one buffer.
    m_data = m_stemData.first();
}

void HVXInterleavedSongFileData::readStemNames(const QString& path) {
    std::vector<uint8_t> payload;
    if (HVX::FindMp4Box(path.toStdString(), {"moov", "udta", "stem"}, kMaxStemMetadataBytes,
                        payload) != HVX::Mp4BoxResult::Found) {
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(payload.data()),
                                           static_cast<qsizetype>(payload.size())),
                                &error);
    QString problem = error.error != QJsonParseError::NoError ? error.errorString() : QString();
    QStringList names;
    if (problem.isEmpty()) {
        const QJsonValue stems = document.object().value(QLatin1String("stems"));
        const QJsonArray list = stems.toArray();
        for (const QJsonValue& stem : list) {
            const QJsonValue name = stem.toObject().value(QLatin1String("name"));
            // Stopping at the first entry without a name leaves names shorter than list, which the
            // size comparison below reports. Names are therefore stored for the whole list or not
            // at all.
            if (!name.isString()) break;
            names.append(name.toString());
        }
        if (!document.isObject() || !stems.isArray() || names.size() != list.size()) {
            problem = QStringLiteral("no \"stems\" array of objects with a \"name\"");
        }
    }
    if (!problem.isEmpty()) {
        HVXLog(QStringLiteral("Error parsing stems metadata for %1 (%2)")
                   .arg(QFileInfo(path).fileName(), problem));
        return;
    }
    // Up to four names cover the stems without the full mix on the first track. Putting one in
    // front makes name index and track index agree: four names become five, with the first stem's
    // name at index 1. A longer list is taken as it stands.
    if (names.size() <= 4) names.prepend(QStringLiteral("Master"));
    m_stemNames = names;
}
