// Any bytes as a property list: read whole, never an abort or a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/HVXPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HVXPropertyListValue(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
