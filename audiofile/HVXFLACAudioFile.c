/*
 * Pulls FLAC blocks out of libFLAC and queues them as converted float audio for reads of any size.
 * The decoder is push-style: Read asks it for one frame, libFLAC calls WriteCallback within that
 * call, and the samples pass through planar and the converter to the end of buffer, where Read
 * finds them on its next loop turn. Open must succeed first and fills in the file's format;
 * SetReadStreamFormat must then succeed before Read or a block can be converted. Seek empties the
 * queue and the converter before it moves the decoder.
 */
#include "HVXFLACAudioFile.h"

#include <FLAC/stream_decoder.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AudioBuffer.h"
#include "HVXAudioFile.h"
#include "platform/assert/HVXAssert.h"

// Starting capacity only; ConvertIntoBuffer reserves more room whenever a block needs it.
enum { kInitialBufferFrames = 8192 };

typedef struct FLACAudioFileState {
    FLAC__StreamDecoder* decoder;
    // Counted at the file's sample rate, whatever read format is set.
    UInt64 lengthFrames;
    // Filled by MetadataCallback; a channel count of 0 means that no STREAMINFO has arrived.
    AudioStreamBasicDescription fileFormat;
    AudioStreamBasicDescription readFormat;
    Buffer* buffer;     // converted audio, in the read format's channels
    UInt32 served;      // frames at the front of buffer already read
    SwrContext* swr;    // file rate and channels to the read format's; null until it is set
    float* planar;      // one decoded block as float, channel after channel
    size_t planarSize;  // samples planar holds
    // Set once the converter's tail has been drained at the end of the stream, so it is asked for
    // only once; Seek clears it.
    int converterFlushed;
} FLACAudioFileState;

static void DeleteInputConverter(FLACAudioFileState* flacFile) {
    if (!flacFile) return;
    // swr_free also nulls the pointer, and a null swr is what makes Read and WriteCallback refuse
    // to work.
    swr_free(&flacFile->swr);
}

// Grows planar and never shrinks it. If realloc fails, the old block stays owned by the state with
// its old size, so Dispose still frees it.
static int EnsurePlanar(FLACAudioFileState* state, size_t samples) {
    if (samples <= state->planarSize) return 1;
    float* grown = (float*)realloc(state->planar, samples * sizeof(float));
    if (!grown) return 0;
    state->planar = grown;
    state->planarSize = samples;
    return 1;
}

// Runs planar float input (NULL to flush) through the converter onto the end of the buffer.
static int ConvertIntoBuffer(FLACAudioFileState* state, const uint8_t** input, int frames) {
    // An upper bound on the output, counting samples the converter still holds from earlier
    // blocks. It is therefore not simply frames times the rate ratio, and a flush with 0 frames
    // can need room too.
    const int room = swr_get_out_samples(state->swr, frames);
    if (room < 0 || !BufferReserveFrames(state->buffer, (UInt32)room + 1)) return 0;
    uint8_t* output[kBufferMaxChannels];
    for (UInt32 c = 0; c < state->buffer->channels; ++c) {
        // New audio goes behind the frames already held. The pointers are worked out after the
        // reservation, so they refer to the storage as it stands once grown.
        output[c] = (uint8_t*)(state->buffer->channel[c] + state->buffer->framesHeld);
    }
    const int converted = swr_convert(state->swr, output, room + 1, input, frames);
    if (converted < 0) {
        HVXAudioFilePrintError(converted, "AudioConverterFillComplexBuffer() failed");
        return 0;
    }
    // Advances by what was really written, which may be less than the room reserved; on a failure
    // above, the count is untouched.
    state->buffer->framesHeld += (UInt32)converted;
    return 1;
}

// Called by libFLAC during process_single and also during a seek. Returning ABORT makes the
// libFLAC call in progress fail, which is how an error in here reaches Read or Seek.
static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder* decoder,
                                                    const FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[],
                                                    void* clientData) {
    (void)decoder;
    FLACAudioFileState* state = (FLACAudioFileState*)clientData;
    // Taken from STREAMINFO and not from the frame, because the converter was set up for that
    // count. A frame with fewer channels is filled up with silence; surplus ones are ignored.
    const UInt32 channels = state->fileFormat.mChannelsPerFrame;
    const unsigned bits = frame->header.bits_per_sample;
    const unsigned blockSize = frame->header.blocksize;
    if (channels == 0 || bits < 4 || bits > 32 || !state->swr) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!EnsurePlanar(state, (size_t)channels * blockSize)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Integers straight to float: any depth, no packing.
    const float scale = (float)ldexp(1.0, -(int)(bits - 1));
    const uint8_t* input[kBufferMaxChannels];
    for (UInt32 c = 0; c < channels; ++c) {
        // Channels lie end to end: with blocks of 4096 samples, channel 1 starts at sample 4096.
        float* to = state->planar + (size_t)c * blockSize;
        if (c < frame->header.channels) {
            const FLAC__int32* from = buffer[c];
            // At 16 bits the scale is 1/32768, so 16384 becomes 0.5 and -32768 becomes exactly -1.
            for (unsigned i = 0; i < blockSize; ++i) to[i] = (float)from[i] * scale;
        } else {
            memset(to, 0, blockSize * sizeof(float));
        }
        input[c] = (const uint8_t*)to;
    }
    return ConvertIntoBuffer(state, input, (int)blockSize)
               ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
               : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// Runs while Open processes the metadata. Only STREAMINFO matters; it sets both the length and the
// file format.
static void MetadataCallback(const FLAC__StreamDecoder* decoder,
                             const FLAC__StreamMetadata* metadata, void* clientData) {
    (void)decoder;
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    FLACAudioFileState* state = (FLACAudioFileState*)clientData;
    const FLAC__StreamMetadata_StreamInfo* info = &metadata->data.stream_info;
    // STREAMINFO uses 0 for an unknown total, which Open takes as the cue to measure.
    state->lengthFrames = info->total_samples;
    AudioStreamBasicDescription* asbd = &state->fileFormat;
    memset(asbd, 0, sizeof *asbd);
    asbd->mSampleRate = info->sample_rate;
    asbd->mFormatID = kAudioFormatLinearPCM;
    asbd->mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    // Rounded up, so the description can hold depths that are not whole bytes.
    asbd->mBytesPerPacket = (info->bits_per_sample + 7) / 8;
    // Non-interleaved, so a frame in one buffer is a single sample and equals a packet: 20 bits
    // give (20 + 7) / 8 = 3 bytes.
    asbd->mBytesPerFrame = asbd->mBytesPerPacket;
    asbd->mFramesPerPacket = 1;
    asbd->mChannelsPerFrame = info->channels;
    asbd->mBitsPerChannel = info->bits_per_sample;
}

// Reports only. libFLAC looks for the next frame by itself after such an error, so decoding is not
// stopped here.
static void ErrorCallback(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status,
                          void* clientData) {
    (void)decoder;
    (void)clientData;
    printf("FLAC error: %s\n", FLAC__StreamDecoderErrorStatusString[status]);
}

// Here clientData is MeasureLength's counter, not a FLACAudioFileState; the samples themselves are
// dropped.
static FLAC__StreamDecoderWriteStatus CountCallback(const FLAC__StreamDecoder* decoder,
                                                    const FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[],
                                                    void* clientData) {
    (void)decoder;
    (void)buffer;
    *(UInt64*)clientData += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

static void IgnoreMetadata(const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata,
                           void* clientData) {
    (void)decoder;
    (void)metadata;
    (void)clientData;
}

// libFLAC will not initialise a decoder without an error callback, so the counting pass needs this
// one even though it prints nothing.
static void IgnoreError(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status,
                        void* clientData) {
    (void)decoder;
    (void)status;
    (void)clientData;
}

// The length of a stream whose STREAMINFO does not say: a decoding pass that counts frames.
static UInt64 MeasureLength(const char* filePath) {
    UInt64 frames = 0;
    // A second decoder, so that the one in the state keeps its place just before the first audio
    // frame.
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return 0;
    if (FLAC__stream_decoder_init_file(decoder, filePath, CountCallback, IgnoreMetadata,
                                       IgnoreError,
                                       &frames) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        // The result is not checked: if the pass breaks off, the frames counted up to then are the
        // length.
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return frames;
}

// Accepts null and a partly built state, since Open calls it on its own failures. Deleting the
// decoder also finishes the stream and closes the file.
OSStatus HVXFLACAudioFileDispose(void* audioFile) {
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state) return 0;
    if (state->decoder) FLAC__stream_decoder_delete(state->decoder);
    DeleteInputConverter(state);
    DeleteBuffer(state->buffer);
    free(state->planar);
    free(state);
    return 0;
}

// On success the caller owns *audioFile and must dispose of it; on failure it is set to null and
// everything made so far is released.
OSStatus HVXFLACAudioFileOpen(void** audioFile, const char* filePath) {
    HVX_ASSERT(filePath);
    HVX_ASSERT(audioFile);
    // Zeroed, so that Dispose can tell which parts exist and Read can tell that no converter is
    // set.
    FLACAudioFileState* state = (FLACAudioFileState*)calloc(1, sizeof(FLACAudioFileState));
    if (!state) {
        *audioFile = NULL;
        return kHVXAudioFileOutOfMemory;
    }
    OSStatus status = 0;
    state->buffer = CreateBuffer(kInitialBufferFrames);
    state->decoder = FLAC__stream_decoder_new();
    if (!state->buffer) {
        status = kHVXAudioFileOutOfMemory;
    } else if (!state->decoder) {
        status = kHVXAudioFileFLACDecoderNotCreated;
    } else {
        // Has to come before the init call, because libFLAC's setters are refused once a decoder
        // is initialised.
        FLAC__stream_decoder_set_md5_checking(state->decoder, true);
        const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_file(
            state->decoder, filePath, WriteCallback, MetadataCallback, ErrorCallback, state);
        if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            printf("FLAC__stream_decoder_init_file() failed: %s\n",
                   FLAC__StreamDecoderInitStatusString[init]);
            status = kHVXAudioFileFLACDecoderInitFailed;
        } else if (!FLAC__stream_decoder_process_until_end_of_metadata(state->decoder) ||
                   state->fileFormat.mChannelsPerFrame == 0) {
            // Also reached when the metadata was read without error but the channel count is still
            // 0.
            status = kHVXAudioFileFLACMetadataFailed;
        } else if (state->fileFormat.mSampleRate < kHVXAudioFileMinSampleRate ||
                   state->fileFormat.mSampleRate > kHVXAudioFileMaxSampleRate) {
            printf("HVXFLACAudioFileOpen: sample rate of %.0f Hz is outside %d to %d Hz: '%s'\n",
                   state->fileFormat.mSampleRate, kHVXAudioFileMinSampleRate,
                   kHVXAudioFileMaxSampleRate, filePath);
            status = kHVXAudioFileFormatUnsupported;
        }
    }
    if (status != 0) {
        HVXFLACAudioFileDispose(state);
        *audioFile = NULL;
        return status;
    }
    // Left until the file has been accepted, since measuring decodes the whole stream once more.
    // If it fails, the length stays 0.
    if (state->lengthFrames == 0) state->lengthFrames = MeasureLength(filePath);
    *audioFile = state;
    return 0;
}

// On entry *frames is the count wanted, on success the count delivered. Fewer come only when the
// caller's buffers are smaller or the stream ends; 0 after the last frame. On an error *frames is
// left as it was.
OSStatus HVXFLACAudioFileRead(void* audioFile, UInt32* frames, AudioBufferList* bufferList) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(frames);
    HVX_ASSERT(bufferList);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    if (!state->swr) return kHVXAudioFileFLACDecodingFailed;

    // The caller's buffers bound the count.
    UInt32 wanted = *frames;
    if (bufferList->mNumberBuffers == 0) return kHVXAudioFileParamError;
    // One buffer is taken as interleaved; otherwise there must be at least one buffer for each
    // channel of the read format.
    const UInt32 buffers = bufferList->mNumberBuffers == 1 ? 1 : state->buffer->channels;
    if (bufferList->mNumberBuffers < buffers) return kHVXAudioFileParamError;
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer* buffer = &bufferList->mBuffers[b];
        UInt32 channels = buffers == 1 ? buffer->mNumberChannels : 1;
        if (channels > state->buffer->channels) channels = state->buffer->channels;
        if (!buffer->mData || channels == 0) return kHVXAudioFileParamError;
        // Whole frames only: 4096 bytes hold 512 interleaved stereo frames, or 1024 frames of a
        // single channel. The smallest buffer decides.
        const UInt32 fit = buffer->mDataByteSize / (channels * (UInt32)sizeof(float));
        if (fit < wanted) wanted = fit;
    }

    UInt32 taken;
    for (;;) {
        // Cannot wrap, because served never passes framesHeld; both are reset together when the
        // buffer is emptied.
        const UInt32 unread = state->buffer->framesHeld - state->served;
        if (unread >= wanted) {
            taken = wanted;
            break;
        }
        // Read frames leave the buffer only when more must be decoded: one move per decoded block
        // rather than one per read.
        if (state->served > 0) {
            BufferRemoveFrames(state->buffer, state->served);
            state->served = 0;
        }
        if (FLAC__stream_decoder_get_state(state->decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            // The resampler's tail belongs to the song too.
            if (!state->converterFlushed) {
                // Set before the flush, so the loop comes here only once. The continue then counts
                // the tail among the unread frames.
                state->converterFlushed = 1;
                if (!ConvertIntoBuffer(state, NULL, 0)) return kHVXAudioFileFLACDecodingFailed;
                continue;
            }
            taken = unread;
            break;
        }
        // One call may add nothing to the buffer, for example while the resampler holds back its
        // first samples, so the loop checks the count again instead of assuming progress.
        if (!FLAC__stream_decoder_process_single(state->decoder)) {
            puts("FLAC__stream_decoder_process_single() failed -- FATAL");
            return kHVXAudioFileFLACDecodingFailed;
        }
    }
    // The frames not yet read, seen as a buffer of their own.
    Buffer rest = *state->buffer;
    for (UInt32 c = 0; c < rest.channels; ++c) rest.channel[c] += state->served;
    // With 8192 frames held and 5000 served, rest begins at frame 5000 and holds 3192. It borrows
    // the state's samples and must not be deleted.
    rest.size -= state->served;
    rest.framesHeld -= state->served;
    BufferListCopyBufferFrames(bufferList, &rest, taken);
    state->served += taken;
    *frames = taken;
    return 0;
}

// The frame is counted at the file's rate, not the read format's.
OSStatus HVXFLACAudioFileSeek(void* audioFile, SInt64 frame) {
    HVX_ASSERT(audioFile);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    // Must happen before the seek: libFLAC hands the block at the target to WriteCallback within
    // the seek call, so clearing after a success would lose the first samples.
    BufferTruncate(state->buffer, 0);
    state->served = 0;
    // Nothing of the old position may bleed into the new one.
    if (state->swr && swr_init(state->swr) < 0) DeleteInputConverter(state);
    state->converterFlushed = 0;
    // A negative frame is turned away before the cast, which would make it a huge unsigned
    // position.
    if (frame >= 0 && FLAC__stream_decoder_seek_absolute(state->decoder, (FLAC__uint64)frame)) {
        return 0;
    }
    // A failed seek may already have delivered samples, which belong to no requested position.
    BufferTruncate(state->buffer, 0);
    // libFLAC stays in the seek error state until it is flushed or reset, and decodes nothing
    // before that.
    if (FLAC__stream_decoder_get_state(state->decoder) == FLAC__STREAM_DECODER_SEEK_ERROR &&
        !FLAC__stream_decoder_flush(state->decoder)) {
        puts("FLAC__stream_decoder_flush() failed");
    }
    return kHVXAudioFileFLACSeekFailed;
}

OSStatus HVXFLACAudioFileGetFileStreamFormat(void* audioFile, AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    *asbd = state->fileFormat;
    return 0;
}

// Builds the converter from the file's format to the given one. It can be called again; the
// previous converter is dropped first, so after a failure past the format check Read refuses until
// a later call succeeds.
OSStatus HVXFLACAudioFileSetReadStreamFormat(void* audioFile,
                                             const AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    const UInt32 channels = asbd->mChannelsPerFrame;
    const int isFloat32 =
        (asbd->mFormatFlags & kAudioFormatFlagIsFloat) && asbd->mBitsPerChannel == 32;
    // The rate test is written as a negation so that NaN, which compares false with everything, is
    // refused too.
    if (asbd->mFormatID != kAudioFormatLinearPCM || !isFloat32 || channels == 0 ||
        channels > kBufferMaxChannels || !(asbd->mSampleRate >= 1.0) ||
        asbd->mSampleRate > 1536000.0) {
        printf(
            "HVXFLACAudioFileSetReadStreamFormat: the read format must be 32-bit float PCM "
            "with 1 to %d channels\n",
            kBufferMaxChannels);
        return kHVXAudioFileFLACFormatUnsupported;
    }
    state->readFormat = *asbd;
    DeleteInputConverter(state);
    if (state->buffer->channels != channels) {
        // Made before the old one is deleted, so a failed allocation leaves the state with a
        // usable buffer. Swapping drops unread frames, which have the wrong channel count.
        Buffer* buffer = CreateBufferWithChannels(kInitialBufferFrames, channels);
        if (!buffer) return kHVXAudioFileOutOfMemory;
        DeleteBuffer(state->buffer);
        state->buffer = buffer;
        state->served = 0;
    }

    AVChannelLayout in = {0};
    AVChannelLayout out = {0};
    // Only counts are known, so each side gets FFmpeg's usual layout for its count, and the
    // converter mixes up or down between them.
    av_channel_layout_default(&in, (int)state->fileFormat.mChannelsPerFrame);
    av_channel_layout_default(&out, (int)channels);
    const int rate = (int)state->fileFormat.mSampleRate;
    // Planar float on both sides matches planar and the channels of buffer. Both rates are whole
    // numbers here, so a fractional read rate is rounded.
    int status =
        swr_alloc_set_opts2(&state->swr, &out, AV_SAMPLE_FMT_FLTP, (int)lround(asbd->mSampleRate),
                            &in, AV_SAMPLE_FMT_FLTP, rate, 0, NULL);
    if (status == 0) status = swr_init(state->swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (status < 0) {
        // A context that was allocated but not initialised must not remain, because Read tests
        // only for null.
        DeleteInputConverter(state);
        HVXAudioFilePrintError(status, "AudioConverterNew failed");
        return status;
    }
    return 0;
}

// In frames at the file's rate: one second of a 44100 Hz file is 44100 here, though reading it at
// 48000 Hz yields about 48000 frames.
OSStatus HVXFLACAudioFileGetLengthFrames(void* audioFile, SInt64* lengthFrames) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(lengthFrames);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    *lengthFrames = (SInt64)state->lengthFrames;
    return 0;
}

#if !defined(HVX_AUDIOFILE_ENGINE_BUILD)
OSStatus HVXFLACAudioFileGetDuration(void* audioFile, double* duration) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(duration);
    FLACAudioFileState* state = (FLACAudioFileState*)audioFile;
    if (!state->decoder) return kHVXAudioFileFLACDecoderNotPresent;
    // Length and rate are both the file's, so the read format has no effect: 441000 frames at
    // 44100 Hz are 10 seconds.
    const double rate = state->fileFormat.mSampleRate;
    *duration = rate > 0 ? (double)state->lengthFrames / rate : 0.0;
    return 0;
}
#endif
