// What the processor offers beyond the baseline instruction set, asked of
// CPUID directly, once, and only when first needed: libgcc's
// __builtin_cpu_supports would probe every feature in a constructor at the
// start of every program, which costs about 95 us where a virtual machine
// traps CPUID. Both are false on other architectures.
#pragma once

// Whether code can be compiled for fused multiply-adds beside the baseline
// (function by function, with the target attribute) and chosen at run time.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUADRANTIAL_TARGETS_FMA 1
#endif

namespace quadrantial {

// Fused multiply-adds, with the AVX state (their VEX registers) saved by the
// operating system.
bool processor_has_fma();

// The same and AVX2.
bool processor_has_avx2_fma();

}  // namespace quadrantial
