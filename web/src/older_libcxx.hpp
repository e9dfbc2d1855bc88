// The C++20 library pieces that the engine uses and that an older libc++
// (before version 14, as some emscripten releases ship) lacks: std::bit_cast
// and the floating-point forms of std::to_chars and std::from_chars. The web
// build includes this header before every source; with a newer library it
// adds nothing.
//
// The conversions go through the C library's printf and strtod, which in
// emscripten's libc (musl) are correctly rounded; to_chars with a precision is
// defined as printf with that precision, so the text is the same.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

_LIBCPP_BEGIN_NAMESPACE_STD

template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  const char* form = format == chars_format::scientific ? "%.*e"
                     : format == chars_format::fixed    ? "%.*f"
                     : format == chars_format::hex      ? "%.*a"
                                                        : "%.*g";
  // The widest form asked of it here, the longest %e, fits easily; %f of a
  // large value may need more than the caller gave, which is reported.
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, form, precision, value);
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer || length > last - first) {
    return {last, errc::value_too_large};
  }
  std::memcpy(first, buffer, static_cast<size_t>(length));
  return {first + length, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  char buffer[512];
  const auto length = static_cast<size_t>(last - first);
  // strtod also reads a sign, leading spaces and hex forms; from_chars reads
  // none of them.
  if (length == 0 || length >= sizeof buffer || *first == '+' || *first == ' ' ||
      (length > 1 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))) {
    return {first, errc::invalid_argument};
  }
  std::memcpy(buffer, first, length);
  buffer[length] = '\0';
  char* end = nullptr;
  const double parsed = std::strtod(buffer, &end);
  if (end == buffer) {
    return {first, errc::invalid_argument};
  }
  value = parsed;
  return {first + (end - buffer), errc{}};
}

_LIBCPP_END_NAMESPACE_STD

#endif
