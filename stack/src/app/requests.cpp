// SPDX-License-Identifier: Apache-2.0
#include "app/requests.h"

#include <algorithm>
#include <limits>

#include "app/object_writer.h"

namespace dnp3::app {
namespace {

// Builds the master's request fragments as byte vectors. Most builders start from the control and
// function bytes written by Request(), then append object headers and data through an ObjectWriter
// on the same vector; confirm() writes its own header because it has to set the unsolicited bit.
// Command requests take group, variation and qualifier from two helpers that look at the command
// list, and their object bytes from write_command_object(). The caller supplies the sequence
// number, and nothing is kept between calls.
constexpr uint8_t CLASS_GROUP = 60;

std::vector<uint8_t> Request(uint8_t seq, FunctionCode function) {
  std::vector<uint8_t> out;
  ObjectWriter(out).request_header(AppControl::request(seq), function);
  return out;
}

// Class objects in the order the master always sends them: events 1, 2, 3, then static (0).
void write_classes(ObjectWriter& w, ClassField classes, bool with_class0) {
  // The variation is the class number plus one: class 1 is g60v2 and class 0 is g60v1.
  if (classes.HasClass(ClassField::CLASS_1)) w.all_objects(CLASS_GROUP, 2);
  if (classes.HasClass(ClassField::CLASS_2)) w.all_objects(CLASS_GROUP, 3);
  if (classes.HasClass(ClassField::CLASS_3)) w.all_objects(CLASS_GROUP, 4);
  if (with_class0 && classes.HasClass(ClassField::CLASS_0)) w.all_objects(CLASS_GROUP, 1);
}

std::vector<uint8_t> unsolicited(uint8_t seq, FunctionCode function, ClassField classes) {
  auto out = Request(seq, function);
  ObjectWriter w(out);
  // Class 0 is static data and cannot be reported unsolicited, so its bit is ignored here even
  // when set.
  write_classes(w, classes, false);
  return out;
}

// The argument only selects the overload by type; its value is never read.
GroupVariationID gv_of(const ControlRelayOutputBlock&) { return {12, 1}; }
GroupVariationID gv_of(const AnalogOutputInt32&) { return {41, 1}; }
GroupVariationID gv_of(const AnalogOutputInt16&) { return {41, 2}; }
GroupVariationID gv_of(const AnalogOutputFloat32&) { return {41, 3}; }
GroupVariationID gv_of(const AnalogOutputDouble64&) { return {41, 4}; }

}  // namespace

void write_command_object(ObjectWriter& w, const ControlRelayOutputBlock& c) {
  // Field order is the g12v1 wire layout, 11 bytes: code 1, count 1, on-time 4, off-time 4, status
  // 1.
  w.u8(c.rawCode).u8(c.count).u32(c.onTimeMS).u32(c.offTimeMS).u8(static_cast<uint8_t>(c.status));
}
void write_command_object(ObjectWriter& w, const AnalogOutputInt32& c) {
  w.i32(c.value).u8(static_cast<uint8_t>(c.status));
}
void write_command_object(ObjectWriter& w, const AnalogOutputInt16& c) {
  w.i16(c.value).u8(static_cast<uint8_t>(c.status));
}
void write_command_object(ObjectWriter& w, const AnalogOutputFloat32& c) {
  w.f32(c.value).u8(static_cast<uint8_t>(c.status));
}
void write_command_object(ObjectWriter& w, const AnalogOutputDouble64& c) {
  w.f64(c.value).u8(static_cast<uint8_t>(c.status));
}

std::vector<uint8_t> class_read(uint8_t seq, ClassField classes) {
  auto out = Request(seq, FunctionCode::READ);
  ObjectWriter w(out);
  write_classes(w, classes, true);
  return out;
}

std::vector<uint8_t> all_objects_read(uint8_t seq, GroupVariationID gv) {
  return all_objects_request(seq, FunctionCode::READ, gv);
}

std::vector<uint8_t> all_objects_request(uint8_t seq, FunctionCode function, GroupVariationID gv) {
  auto out = Request(seq, function);
  ObjectWriter(out).all_objects(gv.group, gv.variation);
  return out;
}

std::vector<uint8_t> range_read(uint8_t seq, GroupVariationID gv, uint16_t start, uint16_t stop) {
  auto out = Request(seq, FunctionCode::READ);
  ObjectWriter(out).range16(gv.group, gv.variation, start, stop);
  return out;
}

std::vector<uint8_t> enable_unsolicited(uint8_t seq, ClassField classes) {
  return unsolicited(seq, FunctionCode::ENABLE_UNSOLICITED, classes);
}

std::vector<uint8_t> disable_unsolicited(uint8_t seq, ClassField classes) {
  return unsolicited(seq, FunctionCode::DISABLE_UNSOLICITED, classes);
}

std::vector<uint8_t> clear_restart(uint8_t seq) {
  constexpr uint8_t DEVICE_RESTART_BIT = 7;
  auto out = Request(seq, FunctionCode::WRITE);
  // The range 7 to 7 announces a single packed bit, which takes one byte. Packing starts at the
  // range's first index, so IIN bit 7 sits in bit 0 of that byte, and writing 0 clears it.
  ObjectWriter(out).range8(80, 1, DEVICE_RESTART_BIT, DEVICE_RESTART_BIT).u8(0);
  return out;
}

std::vector<uint8_t> function_request(uint8_t seq, FunctionCode function) { return Request(seq, function); }

std::vector<uint8_t> write_absolute_time(uint8_t seq, uint64_t epoch_ms) {
  auto out = Request(seq, FunctionCode::WRITE);
  ObjectWriter(out).count8(50, 1, 1).time48(epoch_ms);
  return out;
}

std::vector<uint8_t> write_last_recorded_time(uint8_t seq, uint64_t epoch_ms) {
  auto out = Request(seq, FunctionCode::WRITE);
  // Same layout as write_absolute_time(), but variation 3 marks the value as the time at the last
  // recorded moment.
  ObjectWriter(out).count8(50, 3, 1).time48(epoch_ms);
  return out;
}

std::vector<uint8_t> confirm(uint8_t seq, bool unsolicited) {
  AppControl control = AppControl::request(seq);
  // Solicited and unsolicited responses use separate sequence numbers, so this bit tells the
  // outstation which of them `seq` confirms.
  control.uns = unsolicited;
  std::vector<uint8_t> out;
  ObjectWriter(out).request_header(control, FunctionCode::CONFIRM);
  return out;
}

GroupVariationID command_group_variation(const CommandHeader& header) {
  return std::visit(
      [](const auto& items) {
        using Item = typename std::decay_t<decltype(items)>::value_type;
        // The default-built command only picks the gv_of() overload, so this works for an empty
        // list too. A new command type needs its own gv_of() and write_command_object().
        return gv_of(decltype(Item::command){});
      },
      header);
}

QualifierCode command_qualifier(const CommandHeader& header, IndexQualifierMode mode) {
  if (mode != IndexQualifierMode::allow_one_byte) return QualifierCode::UINT16_CNT_UINT16_INDEX;
  const bool all_small = std::visit(
      [](const auto& items) {
        // Count and indexes must all fit in one byte: 256 items, or a single index of 256, force
        // the two-byte form for the whole header. An empty list passes, and command_request()
        // rejects it later.
        return items.size() <= 0xFF &&
               std::all_of(items.begin(), items.end(), [](const auto& item) { return item.index <= 0xFF; });
      },
      header);
  return all_small ? QualifierCode::UINT8_CNT_UINT8_INDEX : QualifierCode::UINT16_CNT_UINT16_INDEX;
}

std::optional<std::vector<uint8_t>> command_request(uint8_t seq, FunctionCode function,
                                                    std::span<const CommandHeader> headers, IndexQualifierMode mode) {
  auto out = Request(seq, function);
  ObjectWriter w(out);
  for (const auto& header : headers) {
    const auto gv = command_group_variation(header);
    // Chosen per header, so one request can mix one-byte and two-byte headers.
    const bool one_byte = command_qualifier(header, mode) == QualifierCode::UINT8_CNT_UINT8_INDEX;
    const bool ok = std::visit(
        [&](const auto& items) {
          const size_t limit = one_byte ? std::numeric_limits<uint8_t>::max() : std::numeric_limits<uint16_t>::max();
          // Checked before the header is written, because the count is cast down below and a count
          // of zero is a parse error.
          if (items.empty() || items.size() > limit) return false;
          if (one_byte) {
            w.prefixed8(gv.group, gv.variation, static_cast<uint8_t>(items.size()));
          } else {
            w.prefixed16(gv.group, gv.variation, static_cast<uint16_t>(items.size()));
          }
          for (const auto& item : items) {
            if (one_byte) {
              // The cast loses nothing: command_qualifier() picks the one-byte form only when no
              // index exceeds 255.
              w.index8(static_cast<uint8_t>(item.index));
            } else {
              w.index16(item.index);
            }
            write_command_object(w, item.command);
          }
          return true;
        },
        header);
    // One unusable header discards the whole request, including headers already written, so the
    // caller never gets a partial command list.
    if (!ok) return std::nullopt;
  }
  return out;
}

}  // namespace dnp3::app
