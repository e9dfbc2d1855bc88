// Screens a few treatment arms against one control arm: for each arm, the
// two-tailed P-value of Fisher's exact test on (responders, non-responders)
// by (arm, control), and whether it passes a Bonferroni-corrected level.
#include <quadrantial/exact_test.hpp>

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

struct arm {
  const char* name;
  std::int32_t responders;
  std::int32_t non_responders;
};

}  // namespace

int main() {
  const arm control{"control", 12, 88};
  const arm arms[] = {{"low dose", 15, 85}, {"mid dose", 24, 76}, {"high dose", 31, 69}};
  const double level = 0.05 / static_cast<double>(std::size(arms));
  for (const arm& a : arms) {
    // live = responders, dead = non-responders; group A = the arm, group B = control.
    const double p = quadrantial::exact_test(a.responders, control.responders, a.non_responders,
                                             control.non_responders, quadrantial::two_tail);
    std::printf("%-10s %3d/%-3d  p = %.3g%s\n", a.name, a.responders,
                a.responders + a.non_responders, p, p < level ? "  *" : "");
  }
  return 0;
}
