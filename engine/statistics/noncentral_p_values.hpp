// P-values against a hypothesised odds ratio psi0 != 1: under the noncentral
// hypergeometric distribution P_psi0(t) ∝ P(t) psi0^t with the family's
// margins, the point probability of the observed table, both one-sided
// tails, the two-tailed P-value (the tables no more probable than the
// observed one, ties decided exactly) and the mid-P values.
//
// Error bound: every value is within a relative 1e-14
// (ACCURATE_RELATIVE_ERROR) of its exact value; doc/statistics-accuracy.md,
// "P-values against a hypothesised odds ratio", gives the argument.
#pragma once

#include <cstdint>

#include "accurate/accurate_method.hpp"
#include "table_family.hpp"

namespace quadrantial {

// Requires psi0 > 0 and finite. Takes time growing with the width of the
// distribution (a few times its standard deviation in tables, a few tens of
// operations each); a comparison that decides a near-tie exactly takes at
// most about 16 MiB (else it encloses at 4096 bits).
accurate_p_values noncentral_p_values_of(const table_family& f, double psi0);

// The tables that the two-tailed P-value against psi0 adds up, those no
// more probable than the observed one under P_psi0 (ties decided exactly),
// as noncentral_p_values_of decides them: the observed table and every table
// on one side of it (near), and the tables from the other end of the
// support to the last one there no more probable (far; empty when there is
// none). Requires psi0 > 0 and finite; costs a search over the support by
// halves, each comparison decided as the P-values decide it.
struct noncentral_two_tail_tables {
  cell_interval near;
  cell_interval far;
};
noncentral_two_tail_tables noncentral_two_tail_tables_of(const table_family& f, double psi0);

// A positive finite double as the exact rational odd * 2^exponent, odd an
// odd integer below 2^53.
struct dyadic_rational {
  std::uint64_t odd;
  std::int64_t exponent;
};
dyadic_rational dyadic_rational_of(double x);

}  // namespace quadrantial
