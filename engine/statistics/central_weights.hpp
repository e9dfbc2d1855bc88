// The central weights P(i) / P(a) of a large table family, in blocks whose
// first table carries ln(P(first) / P(a)) in double-double and whose other
// tables follow by the neighbour ratios in doubles (see
// doc/statistics-accuracy.md, "Central weights", for their accuracy).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "accurate/log_factorial.hpp"
#include "double_double.hpp"
#include "prime_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {

constexpr std::int64_t BLOCK = 256;
// Where every cell's ln k! is looked up, a block's anchor costs a few
// additions, so shorter blocks let an evaluation stop nearer the tables that
// matter (a small family's distribution is often narrow beside its support).
constexpr std::int64_t TABULATED_BLOCK = 64;
constexpr std::int64_t NEAR_BLOCKS = 4096;  // kept side by side on either side of a's

struct weight_block {
  std::int64_t first;
  std::int64_t last;
  double_double log_weight;  // ln(P(first) / P(a))
  std::size_t ratios;        // where its ratios start in the ratio store
};

// ln(P(a + delta) / P(a)) = -sum over a's four cells t of ln((t +- delta)!
// / t!), delta added to the cells a and d and taken from b and c: the terms
// in delta ln(t + 1) together are delta ln((a + 1)(d + 1) / ((b + 1)(c + 1))),
// in double-double from the log-factorials (within about 2^-72 absolute,
// times |delta| < 2^22), the rest by Stirling's series, at most about
// delta^2 / t for the smallest cell t: within about 2^-45 absolute where
// delta^2 <= 256 t (which covers asks), and about 2^-43 at the smooth sums'
// grid points (there t >= sd^2, the variance being below every cell, and
// |delta| <= 23 sd + h).
class near_log_weight {
 public:
  explicit near_log_weight(const table_family& f)
      : t_(cells_of(f, f.observed)), smallest_(std::min({t_.a, t_.b, t_.c, t_.d}) + 1) {}

  // Whether every cell is at least 2^16, 16 |delta| and delta^2 / 256, and
  // |delta| < 2^22.
  [[nodiscard]] bool covers(std::int64_t delta) const {
    constexpr std::int64_t LEAST_CELL = std::int64_t{1} << 16;
    const std::int64_t distance = delta < 0 ? -delta : delta;
    return smallest_ >= LEAST_CELL && distance < (std::int64_t{1} << 22) &&
           16 * distance <= smallest_ && distance * distance <= 256 * smallest_;
  }

  double_double operator()(std::int64_t delta);

 private:
  table_cells t_;
  std::int64_t smallest_;   // a's smallest cell, plus one
  double_double cell_log_;  // ln((a + 1)(d + 1) / ((b + 1)(c + 1))) of a's cells
  bool cell_log_known_ = false;
};

// The store of a call's central ratios. Tens of thousands of ratios made in
// fresh memory would cost a page fault for every 512 of them, more than
// computing them, so the store keeps its memory on the thread between calls
// (one call at a time uses it; another in the same thread gets its own), and
// gives back what a very large family took.
class ratio_store {
 public:
  ratio_store();
  ratio_store(const ratio_store&) = delete;
  ratio_store& operator=(const ratio_store&) = delete;
  ~ratio_store();
  std::vector<double>& ratios() { return borrowed_ ? thread_store() : own_; }
  [[nodiscard]] const std::vector<double>& ratios() const {
    return borrowed_ ? thread_store() : own_;
  }

 private:
  static std::vector<double>& thread_store();
  static bool& thread_store_in_use();
  bool borrowed_;
  std::vector<double> own_;
};

// The central weights of the family relative to P(a), in blocks of B tables
// (BLOCK, or TABULATED_BLOCK when n < LOG_FACTORIAL_TABLE_SIZE): block k
// holds tables lo + B k ... lo + B (k + 1) - 1 of the support, built on first
// use outward from a's block and kept.
class central_weights {
 public:
  explicit central_weights(const table_family& f)
      : f_(f),
        block_size_(f.n < LOG_FACTORIAL_TABLE_SIZE &&
                            f.support.last - f.support.first >= 2 * TABULATED_BLOCK
                        ? TABULATED_BLOCK
                        : BLOCK),
        observed_block_(block_of(f.observed)),
        near_(f) {}

  [[nodiscard]] const table_family& family() const { return f_; }

  [[nodiscard]] std::int64_t block_of(std::int64_t i) const {
    // By constants: a division by a variable costs more than the rest here.
    const std::int64_t offset = i - f_.support.first;
    return block_size_ == BLOCK ? offset / BLOCK : offset / TABULATED_BLOCK;
  }

  const weight_block& block(std::int64_t k) {
    const std::int64_t offset = k - observed_block_;
    if (offset >= 0 && offset <= NEAR_BLOCKS) {
      while (static_cast<std::int64_t>(right_.size()) <= offset) {
        right_.push_back(make_block(observed_block_ + static_cast<std::int64_t>(right_.size())));
      }
      return right_[static_cast<std::size_t>(offset)];
    }
    if (offset < 0 && offset >= -NEAR_BLOCKS) {
      while (static_cast<std::int64_t>(left_.size()) < -offset) {
        left_.push_back(make_block(observed_block_ - 1 - static_cast<std::int64_t>(left_.size())));
      }
      return left_[static_cast<std::size_t>(-offset - 1)];
    }
    return far_block(k);
  }

  // ratios(b)[j] = P(i + 1) / P(i) for table i = b.first + j.
  [[nodiscard]] const double* ratios(const weight_block& b) const {
    return &store_.ratios()[b.ratios];
  }

 private:
  const weight_block& far_block(std::int64_t k);
  [[nodiscard]] double_double log_cells(std::int64_t i) const;
  double_double log_weight(std::int64_t i);
  // Block k, its ratios appended to the store.
  weight_block make_block(std::int64_t k);

  table_family f_;
  std::int64_t block_size_;
  double_double log_observed_;  // ln of the product of a's four cell factorials
  bool log_observed_known_ = false;
  std::int64_t observed_block_;
  std::vector<weight_block> right_, left_;  // blocks from a's upward, and below it
  std::deque<weight_block> far_blocks_;     // others, which a deque keeps in place
  std::unordered_map<std::int64_t, std::size_t> far_;
  near_log_weight near_;
  ratio_store store_;
};

}  // namespace quadrantial
