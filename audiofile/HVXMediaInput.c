/*
 * Opens one regular file as an FFmpeg demuxing context whose reads, seeks and interruption checks
 * come back to callbacks here. The public openers check the descriptor and pass it to
 * OpenMediaInput, which fills the shared struct and lets OpenDemuxer choose the format and open
 * it. The callbacks work on that struct's position, deadline and timedOut flag. Before each
 * further step a caller restarts the deadline, and afterwards passes its result through
 * HVXMediaInputStatus, so that a timeout is told apart from FFmpeg's own errors.
 */
#include "HVXMediaInput.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "HVXMP4SampleBound.h"
#include "HVXMediaSniff.h"

enum { kReadBlock = 64 * 1024 };

#define HVX_MEDIA_DIGITS(value) #value
// The second macro lets the argument expand before # quotes it: kHVXMediaStepSeconds becomes "20"
// instead of its own name.
#define HVX_MEDIA_TEXT(value) HVX_MEDIA_DIGITS(value)

struct HVXMediaInput {
    AVFormatContext* format;
    AVIOContext* io;
    int descriptor;
    int ownsDescriptor;
    int64_t start;
    int64_t size;
    // The reader's own offset in the file, passed to pread, so the descriptor's position never
    // moves.
    int64_t position;
    HVXMediaFormat kind;  // what it is read as
    int stepMilliseconds;
    struct timespec deadline;
    int timedOut;
};

// Indexed by HVXMediaFormat, so a new format needs its row here. FFmpeg finds its MP4 demuxer by
// the short name "mov".
static const struct {
    const char* demuxer;
    const char* kind;
} kFormats[] = {
    [kHVXMediaFormatMP3] = {"mp3", "MP3"},    [kHVXMediaFormatMP4] = {"mov", "MP4"},
    [kHVXMediaFormatFLAC] = {"flac", "FLAC"}, [kHVXMediaFormatWAV] = {"wav", "WAV"},
    [kHVXMediaFormatAIFF] = {"aiff", "AIFF"},
};

// The format of the program's that the extension of name says.
static HVXMediaFormat FormatOfName(const char* name) {
    static const struct {
        const char* extension;
        HVXMediaFormat format;
    } extensions[] = {{"mp3", kHVXMediaFormatMP3},  {"wav", kHVXMediaFormatWAV},
                      {"aif", kHVXMediaFormatAIFF}, {"aiff", kHVXMediaFormatAIFF},
                      {"m4a", kHVXMediaFormatMP4},  {"m4p", kHVXMediaFormatMP4},
                      {"mp4", kHVXMediaFormatMP4},  {"flac", kHVXMediaFormatFLAC}};
    const char* dot = strrchr(name, '.');
    const char* slash = strrchr(name, '/');
    // A dot before the last slash belongs to a directory: "a.mp3/song" has no extension.
    if (!dot || (slash && dot < slash)) return kHVXMediaFormatNone;
    char extension[8] = {0};
    const size_t length = strlen(dot + 1);
    // The buffer holds seven characters and the terminating zero, more than the longest extension
    // in the table needs.
    if (length == 0 || length >= sizeof extension) return kHVXMediaFormatNone;
    for (size_t i = 0; i < length; ++i) extension[i] = (char)tolower((unsigned char)dot[1 + i]);
    for (size_t i = 0; i < sizeof extensions / sizeof extensions[0]; ++i) {
        if (strcmp(extension, extensions[i].extension) == 0) return extensions[i].format;
    }
    return kHVXMediaFormatNone;
}

// FFmpeg's warnings about damaged input would only repeat what its callers report.
static void QuietFFmpeg(void) { av_log_set_level(AV_LOG_FATAL); }

static int PastDeadline(HVXMediaInput* input) {
    // Once passed, the deadline stays passed until the next step starts, so later calls in the
    // same step fail too.
    if (input->timedOut) return 1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    input->timedOut =
        now.tv_sec > input->deadline.tv_sec ||
        (now.tv_sec == input->deadline.tv_sec && now.tv_nsec >= input->deadline.tv_nsec);
    return input->timedOut;
}

static int Interrupted(void* opaque) { return PastDeadline((HVXMediaInput*)opaque); }

static int ReadMediaSource(void* opaque, uint8_t* buffer, int size) {
    HVXMediaInput* input = (HVXMediaInput*)opaque;
    if (PastDeadline(input)) return AVERROR_EXIT;
    // Reading ends at the size given at opening, even if the file has grown since. After a seek
    // beyond the end this is negative and also reads as the end.
    const int64_t left = input->size - input->position;
    if (left <= 0) return AVERROR_EOF;
    for (;;) {
        const ssize_t got =
            pread(input->descriptor, buffer, (size_t)(size < left ? size : left), input->position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        input->position += got;
        return (int)got;
    }
}

static int64_t SeekMediaSource(void* opaque, int64_t offset, int whence) {
    HVXMediaInput* input = (HVXMediaInput*)opaque;
    // AVSEEK_FORCE is a flag FFmpeg may add to whence, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A question about the size, not a move: the position stays.
            return input->size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += input->position;
            break;
        case SEEK_END:
            offset += input->size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    input->position = offset;
    return offset;
}

// The input reads its one file: whatever else a demuxer would open (a URL, a referenced file) is
// refused.
static int RefuseOpening(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                         AVDictionary** options) {
    (void)format, (void)io, (void)url, (void)flags, (void)options;
    return AVERROR(EPERM);
}

void HVXMediaInputStartStep(HVXMediaInput* input) {
    clock_gettime(CLOCK_MONOTONIC, &input->deadline);
    // The milliseconds below a full second are added to the nanoseconds, and the overflow is
    // carried. With 2500 ms and tv_nsec at 700000000 the sum is 1200000000, so tv_sec grows by 2 +
    // 1 and tv_nsec becomes 200000000.
    const long nanoseconds = input->deadline.tv_nsec + input->stepMilliseconds % 1000 * 1000000L;
    input->deadline.tv_sec += input->stepMilliseconds / 1000 + nanoseconds / 1000000000L;
    input->deadline.tv_nsec = nanoseconds % 1000000000L;
    input->timedOut = 0;
}

static int OpenDemuxer(HVXMediaInput* input, const char* name) {
    const HVXMediaFormat named = FormatOfName(name);
    // The name must state a known format even when the bytes would show one.
    if (named == kHVXMediaFormatNone) return kHVXMediaUnknownFormat;
    const HVXMediaFormat shown = HVXMediaSniffFormat(input->descriptor, input->size);
    // The bytes win over the name: a WAV file called "song.mp3" is read as WAV.
    input->kind = shown != kHVXMediaFormatNone ? shown : named;
    const AVInputFormat* format = av_find_input_format(kFormats[input->kind].demuxer);
    if (!format) return kHVXMediaUnknownFormat;
    // This has to come before avformat_open_input, which would build the index the check is there
    // to prevent.
    if (input->kind == kHVXMediaFormatMP4 && !HVXMP4SamplesFit(input->descriptor, input->size)) {
        return kHVXMediaTooManySamples;
    }
    input->format = avformat_alloc_context();
    uint8_t* buffer = (uint8_t*)av_malloc(kReadBlock);
    input->io = buffer ? avio_alloc_context(buffer, kReadBlock, 0, input, ReadMediaSource, NULL,
                                            SeekMediaSource)
                       : NULL;
    // The buffer passes to the AVIOContext only when that is made; otherwise it is still ours to
    // free. What else was allocated is released by HVXMediaInputClose in OpenMediaInput.
    if (!input->io) av_free(buffer);
    if (!input->format || !input->io) return AVERROR(ENOMEM);
    input->format->pb = input->io;
    input->format->skip_initial_bytes = input->start;
    input->format->io_open = RefuseOpening;
    input->format->interrupt_callback.callback = Interrupted;
    input->format->interrupt_callback.opaque = input;
    // Until this runs the deadline is zero from calloc, and the first read would count as timed
    // out.
    HVXMediaInputStartStep(input);
    // On failure avformat_open_input frees the context.
    const int status = avformat_open_input(&input->format, name, format, NULL);
    // An opening that succeeded after its deadline was found passed is still reported as timed
    // out, and the caller then closes it.
    return HVXMediaInputStatus(input, status < 0 ? status : 0);
}

static int OpenMediaInput(HVXMediaInput** opened, int descriptor, int ownsDescriptor, int64_t start,
                          int64_t size, const char* name, int stepMilliseconds) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    // The log level is global to the process, so setting it once is enough.
    pthread_once(&once, QuietFFmpeg);
    // The zeroed fields let HVXMediaInputClose run on an input whose opening stopped halfway.
    HVXMediaInput* input = (HVXMediaInput*)calloc(1, sizeof(HVXMediaInput));
    if (!input) {
        // An owned descriptor is closed on every failure, here or through HVXMediaInputClose, so
        // the openers must not close it again.
        if (ownsDescriptor) close(descriptor);
        *opened = NULL;
        return AVERROR(ENOMEM);
    }
    input->descriptor = descriptor;
    input->ownsDescriptor = ownsDescriptor;
    input->start = start;
    input->size = size;
    input->stepMilliseconds = stepMilliseconds;
    const int status = OpenDemuxer(input, name);
    if (status < 0) {
        HVXMediaInputClose(&input);
        *opened = NULL;
        return status;
    }
    *opened = input;
    return 0;
}

int HVXMediaInputOpen(HVXMediaInput** input, const char* path) {
    return HVXMediaInputOpenWithin(input, path, kHVXMediaStepSeconds * 1000);
}

int HVXMediaInputOpenWithin(HVXMediaInput** input, const char* path, int stepMilliseconds) {
    // Not blocking: opening a pipe would wait for a writer.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        *input = NULL;
        return AVERROR(errno);
    }
    struct stat status;
    // The open descriptor is examined, not the path, so the check holds for the very file that
    // will be read.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        *input = NULL;
        return kHVXMediaNotRegularFile;
    }
    return OpenMediaInput(input, descriptor, 1, 0, status.st_size, path, stepMilliseconds);
}

int HVXMediaInputOpenDescriptor(HVXMediaInput** input, int descriptor, int64_t start, int64_t size,
                                const char* name, int stepMilliseconds) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *input = NULL;
        // The descriptor is left open on refusal, since it belongs to the caller.
        return kHVXMediaNotRegularFile;
    }
    return OpenMediaInput(input, descriptor, 0, start, size, name, stepMilliseconds);
}

AVFormatContext* HVXMediaInputFormat(const HVXMediaInput* input) { return input->format; }

const char* HVXMediaInputKind(const HVXMediaInput* input) { return kFormats[input->kind].kind; }

const char* HVXMediaKindOfName(const char* name) {
    const HVXMediaFormat format = FormatOfName(name);
    return format == kHVXMediaFormatNone ? NULL : kFormats[format].kind;
}

int HVXMediaInputStatus(const HVXMediaInput* input, int status) {
    // The timeout also replaces a status of success, because FFmpeg may pass off an interrupted
    // read as a normal end.
    return input->timedOut ? kHVXMediaTimedOut : status;
}

const char* HVXMediaInputRefusal(int status) {
    switch (status) {
        case kHVXMediaUnknownFormat:
            return "its name does not say an audio format the program reads";
        case kHVXMediaNotRegularFile:
            return "it is not a regular file";
        case kHVXMediaTooManySamples:
            return "its sample tables declare more samples than its bytes can hold";
        case kHVXMediaTimedOut:
            return "reading it took longer than " HVX_MEDIA_TEXT(
                kHVXMediaStepSeconds) " seconds at one step";
        default:
            return NULL;
    }
}

void HVXMediaInputClose(HVXMediaInput** input) {
    if (!*input) return;
    // The format goes first because it still refers to io. FFmpeg does not close an AVIOContext
    // supplied by its user, so io is released separately below.
    avformat_close_input(&(*input)->format);
    // The buffer is taken from io because FFmpeg may have replaced the one allocated at opening,
    // and avio_context_free does not free it.
    if ((*input)->io) av_freep(&(*input)->io->buffer);
    avio_context_free(&(*input)->io);
    if ((*input)->ownsDescriptor) close((*input)->descriptor);
    free(*input);
    *input = NULL;
}
