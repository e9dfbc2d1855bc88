// Adjusted P-values for many tests at once, as R's p.adjust computes them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quadrantial {

enum class adjustment {
  bonferroni,
  holm,
  hochberg,
  benjamini_hochberg,   // the false discovery rate
  benjamini_yekutieli,  // the false discovery rate under any dependence
};

// The method a name spells: bonferroni, holm, hochberg, bh (also BH, fdr),
// by (also BY); nullopt for any other name.
std::optional<adjustment> adjustment_named(std::string_view name);

// The spelling of a method in column names and messages: bonferroni, holm,
// hochberg, bh, by.
std::string_view adjustment_name(adjustment method);

// The adjusted P-values of p, in the order of p. A NaN is a missing value: it
// stays NaN and is not counted among the tests. The results are those of R's
// p.adjust(p, method), operation for operation, so the doubles agree.
std::vector<double> adjust_p_values(std::span<const double> p, adjustment method);

// As above over tests tests, as p.adjust(p, method, n = tests) counts them:
// the values present and tests minus their number more that are not given.
// tests is at least the number of values present.
std::vector<double> adjust_p_values(std::span<const double> p, adjustment method,
                                    std::size_t tests);

}  // namespace quadrantial
