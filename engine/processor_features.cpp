/*
 * Combines CPUID feature bits with the operating system's saved register state, and keeps each
 * answer in a function-local static, which concurrent first callers initialise once.
 */
#include "processor_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quadrantial {

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool probe_fma() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool fma = (ecx & bit_FMA) != 0;
  const bool avx_saved = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
  // Must come before xgetbv, which raises an invalid-opcode fault unless OSXSAVE is set.
  if (!fma || !avx_saved) {
    return false;
  }
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned SSE_AND_AVX_STATE = 0x6;
  // Both bits are needed: low = 0x3 leaves 0x2 and fails.
  return (low & SSE_AND_AVX_STATE) == SSE_AND_AVX_STATE;
}

bool probe_avx2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}
#else
bool probe_fma() { return false; }
bool probe_avx2() { return false; }
#endif

}  // namespace

bool processor_has_fma() {
  static const bool has = probe_fma();
  return has;
}

bool processor_has_avx2_fma() {
  // probe_avx2 reads CPUID alone; the FMA check in front covers the saved AVX state.
  static const bool has = processor_has_fma() && probe_avx2();
  return has;
}

}  // namespace quadrantial
