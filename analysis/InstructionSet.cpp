#include "InstructionSet.h"

#include <cstdlib>
#include <cstring>

namespace {

InstructionSet WidestSupported() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return InstructionSet::Avx512;
    if (__builtin_cpu_supports("avx2")) return InstructionSet::Avx2;
#endif
    return InstructionSet::Baseline;
}

// HVX_INSTRUCTION_SET ("avx2" or "baseline") narrows the choice, so that one machine can run the
// tests through every build; it never widens it beyond what the processor offers.
InstructionSet Narrowed(InstructionSet widest) {
    const char* asked = std::getenv("HVX_INSTRUCTION_SET");
    if (asked == nullptr) return widest;
    if (std::strcmp(asked, "baseline") == 0) return InstructionSet::Baseline;
    if (std::strcmp(asked, "avx2") == 0 && widest == InstructionSet::Avx512)
        return InstructionSet::Avx2;
    return widest;
}

}  // namespace

InstructionSet CurrentInstructionSet() {
    static const InstructionSet current = Narrowed(WidestSupported());
    return current;
}
