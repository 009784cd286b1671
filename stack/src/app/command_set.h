#pragma once
// The commands of one SELECT / OPERATE / DIRECT_OPERATE request: object headers in request order,
// each of one command type with its (command, index) items.
#include <cstdint>
#include <variant>
#include <vector>

#include "dnp3/commands.h"

namespace dnp3::app {

struct CommandHeader {
  using Items = std::variant<std::vector<Indexed<ControlRelayOutputBlock>>, std::vector<Indexed<AnalogOutputInt32>>,
                             std::vector<Indexed<AnalogOutputInt16>>, std::vector<Indexed<AnalogOutputFloat32>>,
                             std::vector<Indexed<AnalogOutputDouble64>>>;

  uint8_t qualifier = 0x28;  // 0x28 (2-byte count and indexes) or 0x17 (1-byte)
  Items items;

  uint8_t group() const { return items.index() == 0 ? 12 : 41; }
  // g12v1, g41v1 (int32), g41v2 (int16), g41v3 (float32), g41v4 (double64).
  uint8_t variation() const { return items.index() == 0 ? 1 : static_cast<uint8_t>(items.index()); }
  size_t size() const {
    return std::visit([](const auto& v) { return v.size(); }, items);
  }
};

struct CommandSet {
  std::vector<CommandHeader> headers;

  // Appends one header; with `one_byte_indexes` it uses 0x17 when every index fits a byte.
  template <class T>
  CommandSet& add(std::vector<Indexed<T>> items, bool one_byte_indexes = false) {
    bool small = one_byte_indexes;
    for (const auto& item : items) small = small && item.index <= 0xFF;
    headers.push_back(CommandHeader{static_cast<uint8_t>(small ? 0x17 : 0x28), std::move(items)});
    return *this;
  }

  template <class T>
  static CommandSet single(const T& command, uint16_t index) {
    CommandSet set;
    set.add(std::vector<Indexed<T>>{Indexed<T>{command, index}});
    return set;
  }
};

}  // namespace dnp3::app
