/*
 * Tells an audio file's bit rate by its type: computed from file size and duration for FLAC, asked
 * of the reader for system formats. Failures are logged and end in 0, so a caller needs no
 * separate error path.
 */
#include "HVXAudioFileBitrate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "audiofile/HVXExtAudioFile.h"
#include "audiofile/HVXFLACAudioFile.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

uint64_t flacBitrate(void* reader, const QString& path) {
    double duration = 0.0;
    const OSStatus status = HVXFLACAudioFileGetDuration(reader, &duration);
    if (status != 0) {
        HVXLog(QStringLiteral("Unable to get FLAC file duration at %1: %2").arg(path).arg(status));
        return 0;
    }
    // Written as a negation so that a NaN duration is refused along with zero and negative ones,
    // before it becomes the divisor.
    if (!(duration > 0.0)) return 0;
    struct stat file {};
    if (!HVXFilePath::status(path, &file)) {
        HVXLog(QStringLiteral("Unable to get FLAC file size at %1: %2")
                   .arg(HVXFilePath::logText(path), QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    // For example, 30,000,000 bytes over 240 seconds are 240,000,000 bits, or 1,000,000 bits per
    // second.
    const double bitrate = std::round(double(file.st_size) * 8.0 / duration);
    // The bound is the largest double below 2^64. Converting a double beyond the range of uint64_t
    // is undefined, so such a value, infinity included, gives 0.
    return bitrate < 18446744073709549568.0 ? uint64_t(bitrate) : 0;
}

}  // namespace

uint64_t HVXAudioFileBitrate(const HVXAudioFile* file, const QString& path) {
    if (!file) return 0;
    switch (file->type) {
        case kHVXAudioFileTypeFLAC:
            return flacBitrate(file->reader, path);
        case kHVXAudioFileTypeSystem: {
            UInt32 bitrate = 0;
            const OSStatus status = HVXExtAudioFileGetBitrate(file->reader, &bitrate);
            if (status != 0) {
                HVXLog(QStringLiteral("Unable to get ext file bitrate at %1: %2")
                           .arg(path)
                           .arg(status));
                return 0;
            }
            return bitrate;
        }
        default:
            return 0;
    }
}
