// Time and peak memory of tables whose probability ties exactly with a table
// of their family far away in the first cell (not its mirror image), beside
// ordinary tables of the same size.
//
//   build/bench/ties_bench [REPEATS]
//
// Each case runs in a child process of its own, so that its peak resident
// memory (getrusage of the child) is its own: one cold call of fisher_test
// with every P-value, then REPEATS more (default 20) of which the median is
// printed, and the same for the exact decision of the tie alone. The ordinary
// table of a case is the tied table with one more in b: the same size, other
// margins, no tie.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "accurate/exact_order.hpp"
#include "accurate/factorial_ratio.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"
#include "tied_tables.hpp"

namespace {

struct bench_case {
  std::string name;
  std::int64_t a, b, c, d;
  std::int64_t partner;  // the first cell of the tied table, or -1 for none
};

constexpr std::int64_t LARGEST_COUNT = 2147483647;

std::vector<bench_case> cases() {
  std::vector<bench_case> all = {
      {"random_tie_17734", 31922, 49658, 30225, 12492, 49656},
  };
  for (std::int64_t distance = 10000; distance <= 1000000000; distance *= 10) {
    const tied_tables::tied_table t = tied_tables::first_table_from(distance, LARGEST_COUNT);
    all.push_back(
        {"constructed_tie_" + std::to_string(t.distance()), t.a, t.b, t.c, t.d, t.partner()});
  }
  // Constructed tables from 10^4 to 10^8 apart with larger counts, some near
  // their peaks (the first of them has a two-tailed P-value of 0.083).
  const bench_case known[] = {
      {"known_tie_1e4", 25185341, 25195380, 50385739, 50375703, 25195379},
      {"known_tie_1e6", 1024161929, 1025161965, 2049823789, 2048823756, 1025161964},
      {"known_tie_1e7", 1054021429, 1064021466, 2123031109, 2113031075, 1064021465},
      {"known_tie_1e8", 376470599, 476470602, 900000025, 800000025, 476470601},
  };
  all.insert(all.end(), std::begin(known), std::end(known));
  std::vector<bench_case> with_ordinary;
  for (const bench_case& k : all) {
    with_ordinary.push_back(k);
    with_ordinary.push_back({"ordinary_beside_" + k.name, k.a, k.b + 1, k.c, k.d, -1});
  }
  return with_ordinary;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

template <typename Work>
void time_work(Work work, int repeats, double& cold, double& median) {
  auto start = std::chrono::steady_clock::now();
  work();
  cold = milliseconds_since(start);
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    start = std::chrono::steady_clock::now();
    work();
    times.push_back(milliseconds_since(start));
  }
  std::sort(times.begin(), times.end());
  median = times.empty() ? cold : times[times.size() / 2];
}

// Runs in the child: prints the case's line but for its memory.
void run_case(const bench_case& k, int repeats) {
  const auto count = [](std::int64_t x) { return static_cast<std::int32_t>(x); };
  quadrantial::fisher_result result;
  double cold = 0.0;
  double median = 0.0;
  time_work(
      [&] {
        if (!quadrantial::fisher_test(count(k.a), count(k.b), count(k.c), count(k.d), {}, result)) {
          std::exit(2);
        }
      },
      repeats, cold, median);
  double decision_cold = 0.0;
  double decision_median = 0.0;
  int order = 2;
  if (k.partner >= 0) {
    const quadrantial::table_family f = quadrantial::family_of(k.a, k.b, k.c, k.d);
    time_work([&] { order = quadrantial::compare_probabilities_exactly(f, k.a, k.partner); },
              repeats, decision_cold, decision_median);
  }
  const std::int64_t grand_total = k.a + k.b + k.c + k.d;
  std::printf("%-34s %11lld %11.3f %11.3f", k.name.c_str(), static_cast<long long>(grand_total),
              cold, median);
  if (k.partner >= 0) {
    std::printf(" %11.4f %11.4f %6d", decision_cold, decision_median, order);
  } else {
    std::printf(" %11s %11s %6s", "-", "-", "-");
  }
  std::fflush(stdout);
}

// The prime test of a quotient of factorials that is 1, as long as no pair
// of tables is known to need: (2k)! / (k! (k + 1) ... (2k)) near k = 3e9,
// every integer through the sieve.
void print_sieve_costs() {
  std::printf("\n%-34s %11s %11s\n", "quotient equal to 1, integers", "factors", "ms");
  constexpr std::int64_t middle = 3000000000;
  for (const std::int64_t half :
       {std::int64_t{10000}, std::int64_t{100000}, std::int64_t{1000000}}) {
    quadrantial::factorial_ratio r;
    r.runs[r.count++] = {middle - half + 1, middle + half, 1};
    r.runs[r.count++] = {middle - half + 1, middle, -1};
    r.runs[r.count++] = {middle + 1, middle + half, -1};
    r.factors = 4 * half;
    const auto start = std::chrono::steady_clock::now();
    const bool one = quadrantial::ratio_is_one(r);
    const double ms = milliseconds_since(start);
    std::printf("%-34s %11lld %11.3f%s\n", "near 3e9", static_cast<long long>(r.factors), ms,
                one ? "" : " (not 1: wrong)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats =
      argc > 1 ? static_cast<int>(std::clamp(std::strtol(argv[1], nullptr, 10), 0L, 100000L)) : 20;
  std::printf("%-34s %11s %11s %11s %11s %11s %6s %8s\n", "case", "n", "cold_ms", "median_ms",
              "tie_cold_ms", "tie_med_ms", "order", "peak_MiB");
  int status = 0;
  for (const bench_case& k : cases()) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      run_case(k, repeats);
      std::_Exit(0);
    }
    int child_status = 0;
    rusage usage{};
    if (wait4(child, &child_status, 0, &usage) < 0 || child_status != 0) {
      std::printf(" failed\n");
      status = 1;
      continue;
    }
    std::printf(" %8.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  print_sieve_costs();
  return status;
}
