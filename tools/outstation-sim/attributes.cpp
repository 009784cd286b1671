// SPDX-License-Identifier: Apache-2.0
#include "attributes.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "version.h"

namespace sim {
namespace {

using dnp3::AttributeType;
using dnp3::DeviceAttribute;
using dnp3::outstation::PointKind;

constexpr uint8_t LAST_SETTABLE = 253;  // 254 and 255 are requests and the list
constexpr size_t MAX_VALUE = 255;
// The largest request the simulator takes: what it reports as its receive fragment size.
constexpr uint32_t RECEIVE_FRAGMENT = 2048;

// The type set 0's standard attributes have; VSTR for the rest.
AttributeType standard_type(uint8_t v) {
  if (v == 198 || v == 199) return AttributeType::TIME;
  if (v == 200) return AttributeType::OSTR;
  if (v >= 203 && v <= 205) return AttributeType::FLT;
  switch (v) {
    case 219:
    case 222:
    case 225:
    case 226:
    case 227:
    case 230:
    case 231:
    case 234:
    case 237: return AttributeType::INT;
    default: break;
  }
  if (v == 209 || v == 210 || (v >= 212 && v <= 241 && v != 211)) return AttributeType::UINT;
  return AttributeType::VSTR;
}

std::optional<uint8_t> variation_of(std::string_view text) {
  unsigned v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && ptr == text.data() + text.size()) {
    if (v > LAST_SETTABLE) return std::nullopt;
    return static_cast<uint8_t>(v);
  }
  for (unsigned n = 0; n <= LAST_SETTABLE; ++n) {
    const char* name = dnp3::StandardAttributeName(static_cast<uint8_t>(n));
    if (name && text == name) return static_cast<uint8_t>(n);
  }
  return std::nullopt;
}

template <class T>
std::optional<T> number_of(std::string_view text) {
  T v{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<DeviceAttribute::Value> value_of(AttributeType type, std::string_view text) {
  switch (type) {
    case AttributeType::UINT: return number_of<uint32_t>(text);
    case AttributeType::INT: return number_of<int32_t>(text);
    case AttributeType::TIME: return number_of<uint64_t>(text);
    case AttributeType::FLT: {
      const std::string s(text);
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
      return v;
    }
    case AttributeType::OSTR: {
      if (text.size() % 2 != 0 || text.size() / 2 > MAX_VALUE) return std::nullopt;
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        if (std::from_chars(text.data() + i, text.data() + i + 2, byte, 16).ptr != text.data() + i + 2)
          return std::nullopt;
        bytes.push_back(byte);
      }
      return bytes;
    }
    default:
      if (text.size() > MAX_VALUE) return std::nullopt;
      return std::string(text);
  }
}

DeviceAttribute text(uint8_t v, std::string value) {
  return {0, v, static_cast<uint8_t>(AttributeType::VSTR), std::move(value)};
}
DeviceAttribute count(uint8_t v, uint32_t value) { return {0, v, static_cast<uint8_t>(AttributeType::UINT), value}; }
DeviceAttribute yes(uint8_t v) { return {0, v, static_cast<uint8_t>(AttributeType::INT), int32_t{1}}; }

// Number and largest index of a kind's points (the largest index of none is reported as 0).
void add_counts(std::vector<DeviceAttribute>& out, uint8_t number_var, const dnp3::outstation::Database& db,
                PointKind kind) {
  const auto n = static_cast<uint32_t>(db.of(kind).size());
  out.push_back(count(static_cast<uint8_t>(number_var - 1), n == 0 ? 0 : n - 1));
  out.push_back(count(number_var, n));
}

}  // namespace

std::optional<DeviceAttribute> parse_attribute(const std::string& setting) {
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const auto variation = variation_of(std::string_view(setting).substr(0, eq));
  if (!variation) return std::nullopt;
  const AttributeType type = standard_type(*variation);
  auto value = value_of(type, std::string_view(setting).substr(eq + 1));
  if (!value) return std::nullopt;
  return DeviceAttribute{0, *variation, static_cast<uint8_t>(type), std::move(*value)};
}

std::vector<DeviceAttribute> device_attributes(const dnp3::outstation::Database& db,
                                               const dnp3::outstation::OutstationConfig& config,
                                               const std::vector<DeviceAttribute>& settings) {
  std::vector<DeviceAttribute> out{
      text(252, "dnp3-agent project"),
      text(250, "dnp3-outstation-sim"),
      text(242, DNP3_AGENT_VERSION),
      text(243, "simulated"),
      text(248, "SIM-0001"),
      count(240, static_cast<uint32_t>(config.max_fragment)),
      count(241, RECEIVE_FRAGMENT),
      yes(237),
      yes(231),
      yes(227),
  };
  add_counts(out, 239, db, PointKind::BINARY);
  add_counts(out, 236, db, PointKind::DOUBLE_BIT);
  add_counts(out, 233, db, PointKind::ANALOG);
  add_counts(out, 229, db, PointKind::COUNTER);
  add_counts(out, 224, db, PointKind::BINARY_OUTPUT);
  add_counts(out, 221, db, PointKind::ANALOG_OUTPUT);
  for (const auto& s : settings) {
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& a) { return a.variation == s.variation; });
    if (same != out.end()) *same = s;
    else out.push_back(s);
  }
  return out;
}

}  // namespace sim
