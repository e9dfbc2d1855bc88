// Prints the version of the quadrantial engine it was built against, the C++
// standard it was compiled as, and one probability from the accurate
// interface, so that a build check can see all three:
//   quadrantial 1.0.0, C++ 201703, 2^-3 = 0.125
#include <quadrantial/exact_test.hpp>
#include <quadrantial/fisher.hpp>
#include <quadrantial/version.hpp>

#include <cstdio>

int main() {
  // 0.5 * 2^-2: the wide type's mantissa lies in [0.5, 1).
  const quadrantial::wide_probability eighth{0.5, -2};
  std::printf("quadrantial %s, C++ %ld, 2^-3 = %g\n", QUADRANTIAL_VERSION_STRING,
              static_cast<long>(__cplusplus), quadrantial::to_double(eighth));
  return quadrantial::is_valid_table(4, 50, 5, 10) ? 0 : 1;
}
