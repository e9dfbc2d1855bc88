#include "number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "quadrantial/fisher.hpp"

namespace quadrantial::batch {

std::size_t write_double(double x, int digits, char* out) noexcept {
  if (std::isnan(x)) {
    // Written by hand: to_chars would keep the sign bit ("-nan").
    out[0] = 'n';
    out[1] = 'a';
    out[2] = 'n';
    return 3;
  }
  char* const end = out + FORMATTED_SIZE;
  const std::to_chars_result written =
      std::to_chars(out, end, x, std::chars_format::general, digits);
  std::size_t length = static_cast<std::size_t>(written.ptr - out);
  const void* e = std::memchr(out, 'e', length);
  if (e == nullptr) {
    return length;
  }
  // The shortest exponent is two digits ("e+09"); widen it to three.
  const std::size_t first_digit = static_cast<std::size_t>(static_cast<const char*>(e) - out) + 2;
  if (length - first_digit == 2) {
    std::memmove(out + first_digit + 1, out + first_digit, 2);
    out[first_digit] = '0';
    ++length;
  }
  return length;
}

}  // namespace quadrantial::batch
