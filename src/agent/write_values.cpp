#include "agent/write_values.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// An optional sign and decimal digits, nothing else; none when beyond 64 bits.
std::optional<int64_t> decimal_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t parsed = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), parsed).ec != std::errc()) return std::nullopt;
  return text.front() == '-' ? -parsed : parsed;
}

}  // namespace

std::optional<bool> latch_on(const json::Value& value) {
  if (value.is_bool()) return value.as_bool();
  if (!value.is_number()) return std::nullopt;
  const auto integer = value.get_int();
  if (integer == 1 || (value.is_double() && value.as_double() == 1.0)) return true;
  if (integer == 0 || (value.is_double() && value.as_double() == 0.0)) return false;
  return std::nullopt;
}

std::optional<int32_t> analog_integer(const json::Value& value) {
  constexpr int64_t LOW = std::numeric_limits<int32_t>::min();
  constexpr int64_t HIGH = std::numeric_limits<int32_t>::max();
  std::optional<int64_t> integer;
  if (value.is_bool()) integer = value.as_bool() ? 1 : 0;
  if (value.is_int()) integer = value.as_int();
  if (value.is_double()) {
    const double truncated = std::trunc(value.as_double());  // NaN stays NaN and fails the range test
    if (truncated >= static_cast<double>(LOW) && truncated <= static_cast<double>(HIGH)) {
      integer = static_cast<int64_t>(truncated);
    }
  }
  if (value.is_string()) integer = decimal_integer(value.as_string());
  if (!integer || *integer < LOW || *integer > HIGH) return std::nullopt;
  return static_cast<int32_t>(*integer);
}
