#pragma once
/*
 * The widest vector instructions this processor offers, found once. Hot loops whose lane count
 * must match the register width keep one build per set and pick one by it (loops the compiler
 * vectorises by itself are cloned per set with target_clones instead). Every build does the same
 * arithmetic in the same order, so no result depends on the choice.
 */

enum class InstructionSet { Baseline, Avx2, Avx512 };

InstructionSet CurrentInstructionSet();
