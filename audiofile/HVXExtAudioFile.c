/*
 * Decodes an audio file through FFmpeg into whatever linear PCM format the caller asks for, behind
 * an opaque handle with open, read, seek and query calls. Opening finds the best audio stream,
 * works out the length in frames and sets a default read format. A read pulls packets through the
 * decoder, trims each frame to the wanted range, converts it with libswresample and queues it in a
 * FIFO, from which the caller's buffers are filled. A seek empties these stages and leaves a
 * target position that the next decoded frames are trimmed against. The state has no lock, so
 * calls on one handle must not overlap.
 */
#include "HVXExtAudioFile.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HVXAudioFile.h"
#include "HVXLengthCache.h"
#include "HVXMediaInput.h"
#include "platform/assert/HVXAssert.h"

// Bounds the plane pointer arrays on the stack in TakeFrame and HVXExtAudioFileRead. Files,
// decoded frames and read formats with more channels are refused before those arrays are filled.
enum { kMaxChannels = 64 };

// Created zeroed by HVXExtAudioFileOpen and released by FreeState. The format pointer is borrowed
// from input, so it must be cleared whenever input is closed; the entry points that use the file
// take a NULL format to mean there is no open file.
typedef struct ExtAudioFileState {
    HVXMediaInput* input;
    AVFormatContext* format;  // the input's
    AVCodecContext* codec;
    AVPacket* packet;
    AVFrame* frame;
    int stream;
    AudioStreamBasicDescription fileFormat;
    SInt64 lengthFrames;
    int lengthIsExact;     // reads stop at lengthFrames (decoders may pad the last frame)
    int64_t nextPosition;  // file frame of the next decoded sample to be converted
    int64_t originPts;     // stream time of the first sample a read from the start delivers

    // Read format and the conversion to it.
    enum AVSampleFormat outFormat;
    int outChannels;
    int outRate;
    int outBytesPerSample;
    SwrContext* swr;
    enum AVSampleFormat swrInFormat;  // what swr was set up for (AV_SAMPLE_FMT_NONE: not yet)
    int swrInRate;
    int swrInChannels;
    AVAudioFifo* fifo;  // converted audio not yet read
    uint8_t** convertData;
    int convertCapacity;

    // -1 when no seek is pending. TakeFrame resets it at the first frame that reaches the target;
    // from then on positions are counted in samples, not read from timestamps.
    int64_t discardBefore;  // after a seek: file frames before this position are dropped
    // Set once the demuxer has ended or failed and the decoder has been told to drain. Only a seek
    // clears it.
    int demuxerDone;
    // Set when nothing more can reach the FIFO, which ends the loop in Fill. Only a seek clears
    // it.
    int converterFlushed;
} ExtAudioFileState;

// FFmpeg numbers its PCM codecs in one block from the first audio id up to the first ADPCM id, so
// a range test covers them all.
static int IsPCMCodec(enum AVCodecID id) {
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

static AudioFormatID FormatIDOf(enum AVCodecID id) {
    if (IsPCMCodec(id)) return kAudioFormatLinearPCM;
    switch (id) {
        case AV_CODEC_ID_MP3:
            return kAudioFormatMPEGLayer3;
        case AV_CODEC_ID_AAC:
            return kAudioFormatMPEG4AAC;
        case AV_CODEC_ID_ALAC:
            return kAudioFormatAppleLossless;
        case AV_CODEC_ID_FLAC:
            return kAudioFormatFLAC;
        default:
            return (AudioFormatID)MKBETAG('?', '?', '?', '?');
    }
}

// The samples and the array of plane pointers are two allocations; the samples hang off the first
// pointer, so they must go first. Capacity 0 makes EnsureConvertCapacity allocate anew.
static void FreeConvertBuffer(ExtAudioFileState* state) {
    if (state->convertData) {
        av_freep(&state->convertData[0]);
        av_freep(&state->convertData);
    }
    state->convertCapacity = 0;
}

// Also cleans up after an open that failed halfway, when some members are still NULL. The codec
// context is released before the input it was opened from.
static void FreeState(ExtAudioFileState* state) {
    if (!state) return;
    FreeConvertBuffer(state);
    if (state->fifo) av_audio_fifo_free(state->fifo);
    swr_free(&state->swr);
    av_frame_free(&state->frame);
    av_packet_free(&state->packet);
    avcodec_free_context(&state->codec);
    HVXMediaInputClose(&state->input);
    state->format = NULL;
    free(state);
}

// Opens the container and the decoder of its best audio stream.
static int OpenInput(ExtAudioFileState* state, const char* filePath, const char** failure) {
    int status = HVXMediaInputOpen(&state->input, filePath);
    if (status < 0) {
        *failure = "ExtAudioFileOpen failed to open file: '%s'";
        return status;
    }
    state->format = HVXMediaInputFormat(state->input);
    status = HVXMediaInputStatus(state->input, avformat_find_stream_info(state->format, NULL));
    if (status < 0) {
        *failure = "ExtAudioFileGetProperty could not get asbd for file: '%s'";
        return status;
    }
    const AVCodec* decoder = NULL;
    // The return value is the stream index when it is not negative, and an error code otherwise.
    status = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (status < 0 || !decoder) {
        *failure = "ExtAudioFileOpen failed to open file: '%s'";
        return status < 0 ? status : AVERROR_DECODER_NOT_FOUND;
    }
    state->stream = status;
    const AVStream* stream = state->format->streams[state->stream];
    state->codec = avcodec_alloc_context3(decoder);
    // This failure and the next leave *failure alone, so the caller's own default message stands.
    if (!state->codec) return AVERROR(ENOMEM);
    status = avcodec_parameters_to_context(state->codec, stream->codecpar);
    if (status < 0) return status;
    // The decoder needs the packets' time base to correct timestamps when it trims skipped
    // samples; TakeFrame relies on those timestamps after a seek.
    state->codec->pkt_timebase = stream->time_base;
    status = avcodec_open2(state->codec, decoder, NULL);
    if (status < 0) {
        *failure = "ExtAudioFileOpen failed to open file: '%s'";
        return status;
    }
    // Checked after the codec is opened, because opening it may fill in or correct the rate and
    // channel count.
    const int channels = state->codec->ch_layout.nb_channels;
    if (state->codec->sample_rate <= 0 || channels <= 0 || channels > kMaxChannels) {
        *failure = "ExtAudioFileGetProperty could not get asbd for file: '%s'";
        return AVERROR_INVALIDDATA;
    }
    if (state->codec->sample_rate < kHVXAudioFileMinSampleRate ||
        state->codec->sample_rate > kHVXAudioFileMaxSampleRate) {
        *failure = "ExtAudioFileOpen: unsupported sample rate in file: '%s'";
        return AVERROR_INVALIDDATA;
    }
    return 0;
}

// The next packet, within a step of its own: negative at the end, on an error or when the step
// ran out of time (kHVXMediaTimedOut).
static int ReadPacket(ExtAudioFileState* state) {
    HVXMediaInputStartStep(state->input);
    return HVXMediaInputStatus(state->input, av_read_frame(state->format, state->packet));
}

// Counts the frames the decoder will deliver, from the packets alone: their durations less
// what the demuxer marks to be discarded or skipped (encoder delay and padding). A count cut
// short by the time bound is no count: *status says so.
static int64_t CountPacketFrames(ExtAudioFileState* state, int* status) {
    const AVStream* stream = state->format->streams[state->stream];
    // One tick of this time base is one frame, so rescaling to it yields frames. With a stream
    // time base of 1/14112000 at 44100 Hz, a duration of 368640 becomes 1152 frames.
    const AVRational rate = {1, state->codec->sample_rate};
    int64_t total = 0;
    state->lengthIsExact = 1;
    while ((*status = ReadPacket(state)) >= 0) {
        if (state->packet->stream_index == state->stream &&
            !(state->packet->flags & AV_PKT_FLAG_DISCARD)) {
            int64_t frames = state->packet->duration > 0
                                 ? av_rescale_q(state->packet->duration, stream->time_base, rate)
                                 : state->codec->frame_size;
            // A packet of unknown size makes the total a lower estimate. Marking it inexact keeps
            // TakeFrame from cutting off real audio at that total.
            if (frames <= 0) state->lengthIsExact = 0;
            size_t size = 0;
            // The side data starts with two little-endian 32-bit counts: samples to skip at the
            // start and samples to discard at the end. A 1152-frame packet with 1105 to skip and
            // none to discard counts as 47 frames; the result never goes below zero.
            const uint8_t* skip =
                av_packet_get_side_data(state->packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (skip && size >= 8) {
                const int64_t trimmed = (int64_t)AV_RL32(skip) + AV_RL32(skip + 4);
                frames = trimmed < frames ? frames - trimmed : 0;
            }
            total += frames;
        }
        av_packet_unref(state->packet);
    }
    // The end of the file and a read error both end the count normally, keeping what was counted
    // so far. Only a timeout reaches the caller as a failure.
    if (*status != kHVXMediaTimedOut) *status = 0;
    return total;
}

// `opened` is the file's identity taken before it was opened (NULL when unknown): a file still
// the same after opening may take its count from an earlier open.
static int64_t MeasureLength(ExtAudioFileState* state, const char* filePath,
                             const HVXFileIdentity* opened, int* status) {
    const AVStream* stream = state->format->streams[state->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    const int estimated = state->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // PCM takes its length from the stream's duration and spares the packet scan, unless that
    // duration was only estimated from the bit rate.
    if (IsPCMCodec(parameters->codec_id) && stream->duration != AV_NOPTS_VALUE && !estimated) {
        int64_t length = av_rescale_q(stream->duration, stream->time_base,
                                      (AVRational){1, state->codec->sample_rate});
        // A header may claim more data than the file holds.
        const int64_t fileSize = avio_size(state->format->pb);
        // Every PCM frame takes block_align bytes, so the file size caps the count: 1000044 bytes
        // at 4 bytes a frame allow at most 250011 frames. The header bytes are included, so the
        // cap may lie slightly above the real length.
        if (parameters->block_align > 0 && fileSize > 0 &&
            length > fileSize / parameters->block_align) {
            length = fileSize / parameters->block_align;
        }
        *status = 0;
        state->lengthIsExact = 1;
        return length < 0 ? 0 : length;
    }
    HVXFileIdentity identity;
    // Equal identities before and after the open tie the open file to this identity. Otherwise the
    // cache is neither consulted nor filled.
    const int unchanged = opened && HVXFileIdentityOf(filePath, &identity) == 0 &&
                          HVXFileIdentitiesEqual(opened, &identity);
    int64_t length = 0;
    // A hit restores the exactness flag with the length, and leaves the input at its start because
    // no packet was read.
    if (unchanged && HVXLengthCacheLookup(&identity, &length, &state->lengthIsExact)) {
        *status = 0;
        return length;
    }
    length = CountPacketFrames(state, status);
    if (*status < 0) return 0;
    // Reopen rather than seek back, so the demuxer starts exactly as a first read would.
    avcodec_free_context(&state->codec);
    // The input owns the format context, so the borrowed pointer is cleared with it. Stream and
    // parameter pointers taken before this point are no longer valid.
    HVXMediaInputClose(&state->input);
    state->format = NULL;
    const char* failure = NULL;
    *status = OpenInput(state, filePath, &failure);
    HVXFileIdentity reopened;
    // The identity is compared once more after the scan, so that a file changed while it was being
    // counted does not leave a wrong length in the cache.
    if (*status == 0 && unchanged && HVXFileIdentityOf(filePath, &reopened) == 0 &&
        HVXFileIdentitiesEqual(&identity, &reopened)) {
        HVXLengthCacheStore(&identity, length, state->lengthIsExact);
    }
    return length;
}

// On success *audioFile receives a handle to be released with HVXExtAudioFileDispose. On failure
// it is set to NULL; apart from the allocation of the state itself, failures return one general
// code and print the details.
OSStatus HVXExtAudioFileOpen(void** audioFile, const char* filePath) {
    HVX_ASSERT(filePath);
    HVX_ASSERT(audioFile);

    ExtAudioFileState* state = (ExtAudioFileState*)calloc(1, sizeof(ExtAudioFileState));
    if (!state) {
        *audioFile = NULL;
        return kHVXAudioFileOutOfMemory;
    }
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    state->swrInFormat = AV_SAMPLE_FMT_NONE;
    state->discardBefore = -1;
    const char* failure = "ExtAudioFileOpen failed to open file: '%s'";
    HVXFileIdentity identity;
    // Must be taken before OpenInput: MeasureLength compares it with the identity after opening to
    // detect a file replaced in between.
    const int identified = HVXFileIdentityOf(filePath, &identity) == 0;
    int status =
        (state->packet && state->frame) ? OpenInput(state, filePath, &failure) : AVERROR(ENOMEM);
    if (status == 0) {
        state->lengthFrames =
            MeasureLength(state, filePath, identified ? &identity : NULL, &status);
    }
    if (status != 0) {
        HVXAudioFilePrintError(status, failure, filePath);
        // A status with a refusal text gets a second line with the reason.
        if (HVXMediaInputRefusal(status)) {
            printf("ExtAudioFileOpen refused file: '%s': %s\n", filePath,
                   HVXMediaInputRefusal(status));
        }
        FreeState(state);
        *audioFile = NULL;
        return kHVXAudioFileUnknownImplementation;
    }
    // Fetched only now, because MeasureLength may have closed and reopened the input, which frees
    // the earlier streams.
    const AVStream* stream = state->format->streams[state->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    // Frame 0 of the file corresponds to this stream time: seeking adds it to the target and
    // TakeFrame subtracts it from timestamps. A stream without a start time counts from 0.
    state->originPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    AudioStreamBasicDescription* asbd = &state->fileFormat;
    asbd->mSampleRate = state->codec->sample_rate;
    asbd->mFormatID = FormatIDOf(parameters->codec_id);
    asbd->mChannelsPerFrame = (UInt32)state->codec->ch_layout.nb_channels;
    asbd->mFramesPerPacket = parameters->frame_size > 0 ? (UInt32)parameters->frame_size : 1;
    if (asbd->mFormatID == kAudioFormatLinearPCM) {
        // The width comes from the codec as stored, while the flags below come from the decoded
        // sample type. Packed 24-bit stereo thus reports 24 bits and 6 bytes per frame, though it
        // is decoded to 32-bit samples.
        const int bits = av_get_bits_per_sample(parameters->codec_id);
        const enum AVSampleFormat sample = state->codec->sample_fmt;
        asbd->mBitsPerChannel = (UInt32)bits;
        asbd->mFormatFlags =
            kAudioFormatFlagIsPacked |
            ((sample == AV_SAMPLE_FMT_FLT || sample == AV_SAMPLE_FMT_DBL)
                 ? kAudioFormatFlagIsFloat
                 : (sample == AV_SAMPLE_FMT_U8 ? 0u : kAudioFormatFlagIsSignedInteger));
        asbd->mBytesPerFrame = (UInt32)(bits / 8) * asbd->mChannelsPerFrame;
        asbd->mBytesPerPacket = asbd->mBytesPerFrame;
        asbd->mFramesPerPacket = 1;
    } else {
        // For the other codecs this is the source's bit depth if known, else 0. The byte sizes
        // stay 0, as there is no fixed size per frame.
        asbd->mBitsPerChannel =
            (UInt32)(parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample : 0);
    }

    // Until told otherwise, reads deliver interleaved float at the file's rate and channels.
    AudioStreamBasicDescription initial = {0};
    initial.mSampleRate = asbd->mSampleRate;
    initial.mFormatID = kAudioFormatLinearPCM;
    initial.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    initial.mChannelsPerFrame = asbd->mChannelsPerFrame;
    initial.mBitsPerChannel = 32;
    initial.mBytesPerFrame = 4 * asbd->mChannelsPerFrame;
    initial.mBytesPerPacket = initial.mBytesPerFrame;
    initial.mFramesPerPacket = 1;
    // Going through the public setter also creates the FIFO, which reading and seeking need to
    // exist.
    status = HVXExtAudioFileSetReadStreamFormat(state, &initial);
    if (status != 0) {
        HVXAudioFilePrintError(status, "ExtAudioFileOpen failed to open file: '%s'", filePath);
        FreeState(state);
        *audioFile = NULL;
        return kHVXAudioFileUnknownImplementation;
    }
    *audioFile = state;
    return 0;
}

// Accepts NULL, for which FreeState does nothing.
OSStatus HVXExtAudioFileDispose(void* audioFile) {
    FreeState((ExtAudioFileState*)audioFile);
    return 0;
}

// Copies the source's layout if it has the wanted channel count and a known order; otherwise takes
// FFmpeg's default for that count. The caller must uninitialise the result.
static int ChannelLayoutFor(AVChannelLayout* layout, const AVChannelLayout* source, int channels) {
    if (source && source->nb_channels == channels && source->order != AV_CHANNEL_ORDER_UNSPEC) {
        return av_channel_layout_copy(layout, source);
    }
    av_channel_layout_default(layout, channels);
    return 0;
}

// (Re)builds the converter from the decoded frames' format to the read format.
static int SetUpConverter(ExtAudioFileState* state, const AVFrame* frame) {
    // The old converter goes first and the format is marked unset, so that after a failure the
    // next frame tries the setup again.
    swr_free(&state->swr);
    state->swrInFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout in = {0};
    AVChannelLayout out = {0};
    int status = ChannelLayoutFor(&in, &frame->ch_layout, frame->ch_layout.nb_channels);
    if (status == 0) {
        // The same channel count keeps the same layout, so channels pass through unmixed.
        status = ChannelLayoutFor(&out, &in, state->outChannels);
    }
    // With differing counts the two layouts make libswresample mix: a 5.1 source read as two
    // channels is folded down to stereo.
    if (status == 0) {
        status =
            swr_alloc_set_opts2(&state->swr, &out, state->outFormat, state->outRate, &in,
                                (enum AVSampleFormat)frame->format, frame->sample_rate, 0, NULL);
    }
    if (status == 0) status = swr_init(state->swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (status < 0) {
        swr_free(&state->swr);
        return status;
    }
    state->swrInFormat = (enum AVSampleFormat)frame->format;
    state->swrInRate = frame->sample_rate;
    state->swrInChannels = frame->ch_layout.nb_channels;
    return 0;
}

// Growing discards the old contents, which is fine because Convert moves its output to the FIFO
// before it returns. A failed allocation leaves the capacity at 0.
static int EnsureConvertCapacity(ExtAudioFileState* state, int frames) {
    if (frames <= state->convertCapacity) return 0;
    FreeConvertBuffer(state);
    const int status = av_samples_alloc_array_and_samples(
        &state->convertData, NULL, state->outChannels, frames, state->outFormat, 0);
    if (status < 0) return status;
    state->convertCapacity = frames;
    return 0;
}

// Runs input (NULL to flush) through the converter into the FIFO.
static int Convert(ExtAudioFileState* state, const uint8_t** input, int frames) {
    // An upper bound that includes samples the resampler still holds back. The extra frame keeps
    // the buffer allocated even when the bound is 0.
    const int room = swr_get_out_samples(state->swr, frames);
    if (room < 0) return room;
    int status = EnsureConvertCapacity(state, room + 1);
    if (status < 0) return status;
    // Output and input counts differ when the rates do: 1024 frames at 48000 Hz become about 941
    // at 44100 Hz. NULL input with 0 frames drains the resampler's tail.
    const int converted =
        swr_convert(state->swr, state->convertData, state->convertCapacity, input, frames);
    if (converted < 0) return converted;
    // The FIFO grows by itself, so a short write means that it could not get the memory.
    if (converted > 0 &&
        av_audio_fifo_write(state->fifo, (void**)state->convertData, converted) < converted) {
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Whether any of the values is NaN or infinite (all exponent bits set): a scan without branches,
// so that the compiler vectorises it and finite audio costs a fraction of a fix-up loop.
static int HasNonFiniteFloat(const float* values, int count) {
    int found = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        // 1.0f has the bits 0x3f800000 and fails the test; infinity is 0x7f800000 and passes, as
        // does a NaN, which differs only in sign and mantissa bits.
        found |= (bits & 0x7f800000u) == 0x7f800000u;
    }
    return found;
}

// NaN becomes 0 and an infinity full scale of its sign.
static void SanitizeFloats(AVFrame* frame) {
    const enum AVSampleFormat format = (enum AVSampleFormat)frame->format;
    const int isFloat = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP;
    const int isDouble = format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP;
    if (!isFloat && !isDouble) return;
    const int planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? frame->ch_layout.nb_channels : 1;
    // Samples per plane: 1024 stereo frames are two planes of 1024 values if planar, or one plane
    // of 2048 if interleaved.
    const int count = planar ? frame->nb_samples : frame->nb_samples * frame->ch_layout.nb_channels;
    int writable = 0;
    for (int p = 0; p < planes; ++p) {
        // Double samples (rare) are looked at one by one.
        if (isFloat && !HasNonFiniteFloat((const float*)frame->extended_data[p], count)) continue;
        for (int i = 0; i < count; ++i) {
            const double v = isFloat ? ((const float*)frame->extended_data[p])[i]
                                     : ((const double*)frame->extended_data[p])[i];
            if (isfinite(v)) continue;
            if (!writable) {
                // The decoder may still hold references to this buffer, so it must not be altered
                // in place. The call may swap in a copy, which is why extended_data is read again
                // on each access instead of being kept in a pointer.
                if (av_frame_make_writable(frame) < 0) return;
                writable = 1;
            }
            const double fixed = isnan(v) ? 0.0 : (v > 0 ? 1.0 : -1.0);
            if (isFloat) {
                ((float*)frame->extended_data[p])[i] = (float)fixed;
            } else {
                ((double*)frame->extended_data[p])[i] = fixed;
            }
        }
    }
}

// Converts one decoded frame, dropping what lies before a seek's target.
static int TakeFrame(ExtAudioFileState* state, AVFrame* frame) {
    int skip = 0;
    if (state->discardBefore >= 0) {
        // Without a timestamp the frame is taken to start exactly at the target.
        int64_t position = state->discardBefore;
        const int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const AVStream* stream = state->format->streams[state->stream];
            position = av_rescale_q(pts - state->originPts, stream->time_base,
                                    (AVRational){1, frame->sample_rate});
            // With a target of 10000, a 1024-frame block at 8192 ends at 9216 and is dropped
            // whole. The next, at 9216, ends at 10240: 784 frames are skipped and 240 kept.
            if (position + frame->nb_samples <= state->discardBefore) return 0;
            if (position < state->discardBefore) {
                skip = (int)(state->discardBefore - position);
                position = state->discardBefore;
            }
        }
        // If the demuxer landed beyond the target, this records where the audio really starts and
        // nothing is skipped.
        state->nextPosition = position;
        state->discardBefore = -1;
    }
    int count = frame->nb_samples - skip;
    // Cuts the padding after the last real sample. With a length of 100000 and the position at
    // 99328, only 672 of 1024 frames are kept; past the end the count is 0 and the frame is
    // dropped without error.
    if (state->lengthIsExact && state->nextPosition + count > state->lengthFrames) {
        count = state->nextPosition < state->lengthFrames
                    ? (int)(state->lengthFrames - state->nextPosition)
                    : 0;
    }
    state->nextPosition += count;
    if (count <= 0) return 0;
    // The checks at open do not cover a stream that changes later, and the input array below has
    // room for kMaxChannels planes only.
    if (frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels ||
        frame->sample_rate <= 0) {
        return AVERROR_INVALIDDATA;
    }
    // The converter is built at the first frame after an open, a seek or a change of read format,
    // and again when the stream changes its own format midway.
    if (!state->swr || state->swrInFormat != frame->format ||
        state->swrInRate != frame->sample_rate ||
        state->swrInChannels != frame->ch_layout.nb_channels) {
        const int status = SetUpConverter(state, frame);
        if (status < 0) return status;
    }
    // Must come before the conversion: the resampling filter would spread one NaN over the
    // neighbouring samples.
    SanitizeFloats(frame);
    const enum AVSampleFormat format = (enum AVSampleFormat)frame->format;
    const int bytes = av_get_bytes_per_sample(format);
    const uint8_t* input[kMaxChannels];
    // Skipping 784 stereo frames moves each plane of planar float by 784 * 4 = 3136 bytes, and the
    // single plane of interleaved 16-bit audio by 784 * 2 * 2 = 3136 bytes.
    if (av_sample_fmt_is_planar(format)) {
        for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
            input[c] = frame->extended_data[c] + (size_t)skip * bytes;
        }
    } else {
        input[0] = frame->extended_data[0] + (size_t)skip * bytes * frame->ch_layout.nb_channels;
    }
    return Convert(state, input, count);
}

// Decodes until the FIFO holds the wanted frames or the stream is over.
static int Fill(ExtAudioFileState* state, int wanted) {
    while (av_audio_fifo_size(state->fifo) < wanted && !state->converterFlushed) {
        // Frames are taken until the decoder asks for input, and only then is a packet sent, so
        // the decoder has room to accept it.
        int status = avcodec_receive_frame(state->codec, state->frame);
        if (status == 0) {
            status = TakeFrame(state, state->frame);
            av_frame_unref(state->frame);
            if (status < 0) return status;
            continue;
        }
        if (status == AVERROR_EOF) {
            // There is no converter if no frame got as far as conversion, and then there is no
            // tail to drain either.
            if (state->swr) {
                status = Convert(state, NULL, 0);
                if (status < 0) return status;
            }
            state->converterFlushed = 1;
            continue;
        }
        if (status != AVERROR(EAGAIN)) continue;  // a damaged frame: skip it
        if (state->demuxerDone) {
            // Drained already but the decoder still wants input: nothing more will come.
            state->converterFlushed = 1;
            continue;
        }
        status = ReadPacket(state);
        // Whatever ended the reading, the NULL packet makes the decoder give up the frames it
        // still holds. End of file and an I/O error let the loop go on draining; other errors are
        // returned at once, and a later read continues with the drain.
        if (status < 0) {
            state->demuxerDone = 1;
            avcodec_send_packet(state->codec, NULL);
            if (status != AVERROR_EOF && status != AVERROR(EIO)) return status;
            continue;
        }
        if (state->packet->stream_index == state->stream) {
            // Damaged packets are skipped, as players do.
            avcodec_send_packet(state->codec, state->packet);
        }
        av_packet_unref(state->packet);
    }
    return 0;
}

// On input *frames is the number wanted, on success the number delivered, in frames of the read
// format. Fewer than wanted means that the buffers were too small or the audio has ended; at the
// end it is 0.
OSStatus HVXExtAudioFileRead(void* audioFile, UInt32* frames, AudioBufferList* bufferList) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(frames);
    HVX_ASSERT(bufferList);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;

    // The caller's buffers bound the count; they must match the read format's layout.
    const int planar = av_sample_fmt_is_planar(state->outFormat);
    // Size of one frame within one buffer. Stereo float takes 8 bytes in a single interleaved
    // buffer, or 4 bytes in each of two planar ones.
    const UInt32 frameBytes =
        (UInt32)state->outBytesPerSample * (planar ? 1u : (UInt32)state->outChannels);
    const UInt32 buffers = planar ? (UInt32)state->outChannels : 1u;
    if (bufferList->mNumberBuffers < buffers) return kHVXAudioFileParamError;
    UInt32 wanted = *frames;
    void* data[kMaxChannels];
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer* buffer = &bufferList->mBuffers[b];
        if (!buffer->mData) return kHVXAudioFileParamError;
        const UInt32 fit = buffer->mDataByteSize / frameBytes;
        // The smallest buffer decides: 4096 bytes of interleaved stereo float hold 512 frames,
        // even if more were asked for.
        if (fit < wanted) wanted = fit;
        data[b] = buffer->mData;
    }
    if (wanted > INT32_MAX) wanted = INT32_MAX;

    const int status = Fill(state, (int)wanted);
    // Frames already converted stay in the FIFO for the next read, and *frames and the buffer
    // sizes are left as they were.
    if (status < 0) return status;
    const int available = av_audio_fifo_size(state->fifo);
    const int count = available < (int)wanted ? available : (int)wanted;
    const int read = count > 0 ? av_audio_fifo_read(state->fifo, data, count) : 0;
    if (read < 0) return read;
    for (UInt32 b = 0; b < buffers; ++b) {
        // This replaces the capacity the caller passed in with the bytes delivered, so the caller
        // must restore the size before using the same list again.
        bufferList->mBuffers[b].mDataByteSize = (UInt32)read * frameBytes;
    }
    *frames = (UInt32)read;
    return 0;
}

// The frame is counted at the file's own sample rate, not at the read rate. The demuxer only gets
// near it; TakeFrame does the exact trimming on the following read.
OSStatus HVXExtAudioFileSeek(void* audioFile, SInt64 frame) {
    HVX_ASSERT(audioFile);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;
    if (frame < 0) return kHVXAudioFileParamError;
    const AVStream* stream = state->format->streams[state->stream];
    const AVRational rate = {1, state->codec->sample_rate};
    const int64_t target = state->originPts + av_rescale_q(frame, rate, stream->time_base);
    // Decoders with overlapping frames need audio before the target to rebuild it.
    int64_t preroll = stream->codecpar->seek_preroll;
    // At least two codec frames of run-up: 2304 samples for a frame size of 1152, or 4096 if the
    // size is unknown. PCM needs none beyond what the stream itself asks for.
    if (!IsPCMCodec(stream->codecpar->codec_id)) {
        const int64_t frames =
            2 * (int64_t)(state->codec->frame_size > 0 ? state->codec->frame_size : 2048);
        if (frames > preroll) preroll = frames;
    }
    const int64_t from =
        frame == 0 ? INT64_MIN : target - av_rescale_q(preroll, rate, stream->time_base);
    HVXMediaInputStartStep(state->input);
    // The wanted point lies the run-up before the target, with the target as the upper limit,
    // since landing later would lose audio. For frame 0 the lowest possible time asks for the very
    // start.
    const int status = HVXMediaInputStatus(
        state->input, avformat_seek_file(state->format, state->stream, INT64_MIN,
                                         frame == 0 ? INT64_MIN : from, target, 0));
    // Returning here leaves the decoder, the FIFO and the end flags untouched.
    if (status < 0) return status;
    // Besides dropping old frames, this lets a decoder that was already drained accept packets
    // again, so seeking back from the end works.
    avcodec_flush_buffers(state->codec);
    av_audio_fifo_reset(state->fifo);
    // The resampler holds samples from the old position that would leak into the new one;
    // TakeFrame builds a fresh converter when needed.
    if (state->swr) {
        swr_free(&state->swr);
        state->swrInFormat = AV_SAMPLE_FMT_NONE;
    }
    state->discardBefore = frame;
    state->demuxerDone = 0;
    state->converterFlushed = 0;
    return 0;
}

// Describes the audio as stored in the file, whatever read format has been set.
OSStatus HVXExtAudioFileGetFileStreamFormat(void* audioFile, AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;
    *asbd = state->fileFormat;
    return 0;
}

// May be called between reads. The format is validated and the new FIFO allocated before any
// member changes, so a refused call leaves the previous read format working.
OSStatus HVXExtAudioFileSetReadStreamFormat(void* audioFile,
                                            const AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;
    const int isFloat = (asbd->mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const int isSigned = (asbd->mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
    // Stays at NONE for combinations without a matching FFmpeg sample type, such as 24-bit
    // integers, which are then refused below.
    enum AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    if (isFloat && asbd->mBitsPerChannel == 32) format = AV_SAMPLE_FMT_FLT;
    if (isFloat && asbd->mBitsPerChannel == 64) format = AV_SAMPLE_FMT_DBL;
    if (!isFloat && isSigned && asbd->mBitsPerChannel == 16) format = AV_SAMPLE_FMT_S16;
    if (!isFloat && isSigned && asbd->mBitsPerChannel == 32) format = AV_SAMPLE_FMT_S32;
    if (!isFloat && !isSigned && asbd->mBitsPerChannel == 8) format = AV_SAMPLE_FMT_U8;
    // The negated comparison also refuses a NaN sample rate, which would pass a plain "less than
    // 1" test.
    if (asbd->mFormatID != kAudioFormatLinearPCM || format == AV_SAMPLE_FMT_NONE ||
        (asbd->mFormatFlags & kAudioFormatFlagIsBigEndian) || asbd->mChannelsPerFrame == 0 ||
        asbd->mChannelsPerFrame > kMaxChannels || !(asbd->mSampleRate >= 1.0) ||
        asbd->mSampleRate > 1536000.0) {
        return kHVXAudioFileFormatUnsupported;
    }
    if (asbd->mFormatFlags & kAudioFormatFlagIsNonInterleaved) {
        format = av_get_planar_sample_fmt(format);
    }
    // 4096 frames is only the starting size; the FIFO grows as it is written to.
    AVAudioFifo* fifo = av_audio_fifo_alloc(format, (int)asbd->mChannelsPerFrame, 4096);
    if (!fifo) return kHVXAudioFileOutOfMemory;
    // Audio converted for the old format is dropped; decoding goes on where it was.
    if (state->fifo) av_audio_fifo_free(state->fifo);
    state->fifo = fifo;
    // The conversion buffer was laid out for the old sample type and channel count, so it cannot
    // be kept even if it is large enough.
    FreeConvertBuffer(state);
    swr_free(&state->swr);
    state->swrInFormat = AV_SAMPLE_FMT_NONE;
    state->outFormat = format;
    state->outChannels = (int)asbd->mChannelsPerFrame;
    state->outRate = (int)lround(asbd->mSampleRate);
    state->outBytesPerSample = av_get_bytes_per_sample(format);
    return 0;
}

// Counted at the file's rate: a 48000 Hz file of 480000 frames reports 480000, even when reads at
// 44100 Hz deliver about 441000.
OSStatus HVXExtAudioFileGetLengthFrames(void* audioFile, SInt64* lengthFrames) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(lengthFrames);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;
    *lengthFrames = state->lengthFrames;
    return 0;
}

#if !defined(HVX_AUDIOFILE_ENGINE_BUILD)
OSStatus HVXExtAudioFileGetBitrate(void* audioFile, UInt32* bitrate) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(bitrate);
    ExtAudioFileState* state = (ExtAudioFileState*)audioFile;
    if (!state->format) return kHVXAudioFileUnknownImplementation;
    // The stream's own rate is preferred; the container's, used as a fallback, covers all its
    // streams. 0 means unknown or too large for the result type.
    const int64_t codecRate = state->format->streams[state->stream]->codecpar->bit_rate;
    const int64_t rate = codecRate > 0 ? codecRate : state->format->bit_rate;
    *bitrate = rate > 0 && rate <= UINT32_MAX ? (UInt32)rate : 0;
    return 0;
}
#endif
