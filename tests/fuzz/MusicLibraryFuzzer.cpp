// Any bytes as a music library export, in the form the target is built for (HVX_FUZZ_BINARY: a
// binary property list, else XML), handed over in pieces of a size the first byte picks: read
// whole, never an abort or a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "platform/musiclibrary/ITLibraryExportReader.h"

namespace {

#ifdef HVX_FUZZ_BINARY
constexpr bool kBinary = true;
#else
constexpr bool kBinary = false;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qsizetype pieceSize = data[0] + 1;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (bytes.startsWith("bplist00") != kBinary) {
        if (!kBinary) return 0;
        bytes.prepend("bplist00");
    }
    ITLibraryExportReader reader(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        if (!reader.addData(QByteArrayView(bytes).sliced(at).first(
                std::min(pieceSize, bytes.size() - at))))
            break;
    }
    reader.finish(nullptr);
    return 0;
}
