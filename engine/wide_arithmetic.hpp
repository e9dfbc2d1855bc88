// Arithmetic on wide probabilities inside the engine.
#pragma once

#include <cstdint>

#include "double_double.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

// x * 2^e as a wide probability (x >= 0, finite).
wide_probability wide_from_double(double x, std::int64_t e = 0);

// e^L for a double-double logarithm L (L <= 0 for a probability).
wide_probability wide_from_log(double_double log_value);

// p * x for a double x >= 0.
wide_probability scaled(wide_probability p, double x);

}  // namespace quadrantial
