#include "InstructionSet.h"

InstructionSet CurrentInstructionSet() {
    static const InstructionSet current = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return InstructionSet::Avx512;
        if (__builtin_cpu_supports("avx2")) return InstructionSet::Avx2;
#endif
        return InstructionSet::Baseline;
    }();
    return current;
}
