// Any bytes as either property-list flavour of a drop.
#include <cstddef>
#include <cstdint>

#include "Harmovexia/analysisqueue/HVXDroppedFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    HVXDroppedFileNameURLs(bytes);
    HVXDroppedTrackLocations(bytes);
    return 0;
}
