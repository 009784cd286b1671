#include "app/requests.h"

#include <algorithm>
#include <limits>

#include "app/object_writer.h"

namespace dnp3::app {
namespace {

constexpr uint8_t CLASS_GROUP = 60;

std::vector<uint8_t> Request(uint8_t seq, FunctionCode function) {
  std::vector<uint8_t> out;
  ObjectWriter(out).RequestHeader(AppControl::Request(seq), function);
  return out;
}

// Class objects in the order the master always sends them: events 1, 2, 3, then static (0).
void WriteClasses(ObjectWriter& w, ClassField classes, bool withClass0) {
  if (classes.HasClass(ClassField::CLASS_1)) w.AllObjects(CLASS_GROUP, 2);
  if (classes.HasClass(ClassField::CLASS_2)) w.AllObjects(CLASS_GROUP, 3);
  if (classes.HasClass(ClassField::CLASS_3)) w.AllObjects(CLASS_GROUP, 4);
  if (withClass0 && classes.HasClass(ClassField::CLASS_0)) w.AllObjects(CLASS_GROUP, 1);
}

std::vector<uint8_t> Unsolicited(uint8_t seq, FunctionCode function, ClassField classes) {
  auto out = Request(seq, function);
  ObjectWriter w(out);
  WriteClasses(w, classes, false);
  return out;
}

GroupVariationID GvOf(const ControlRelayOutputBlock&) { return {12, 1}; }
GroupVariationID GvOf(const AnalogOutputInt32&) { return {41, 1}; }
GroupVariationID GvOf(const AnalogOutputInt16&) { return {41, 2}; }
GroupVariationID GvOf(const AnalogOutputFloat32&) { return {41, 3}; }
GroupVariationID GvOf(const AnalogOutputDouble64&) { return {41, 4}; }

}  // namespace

void WriteCommandObject(ObjectWriter& w, const ControlRelayOutputBlock& c) {
  w.U8(c.rawCode).U8(c.count).U32(c.onTimeMS).U32(c.offTimeMS).U8(static_cast<uint8_t>(c.status));
}
void WriteCommandObject(ObjectWriter& w, const AnalogOutputInt32& c) { w.I32(c.value).U8(static_cast<uint8_t>(c.status)); }
void WriteCommandObject(ObjectWriter& w, const AnalogOutputInt16& c) { w.I16(c.value).U8(static_cast<uint8_t>(c.status)); }
void WriteCommandObject(ObjectWriter& w, const AnalogOutputFloat32& c) { w.F32(c.value).U8(static_cast<uint8_t>(c.status)); }
void WriteCommandObject(ObjectWriter& w, const AnalogOutputDouble64& c) { w.F64(c.value).U8(static_cast<uint8_t>(c.status)); }

std::vector<uint8_t> ClassRead(uint8_t seq, ClassField classes) {
  auto out = Request(seq, FunctionCode::READ);
  ObjectWriter w(out);
  WriteClasses(w, classes, true);
  return out;
}

std::vector<uint8_t> AllObjectsRead(uint8_t seq, GroupVariationID gv) {
  auto out = Request(seq, FunctionCode::READ);
  ObjectWriter(out).AllObjects(gv.group, gv.variation);
  return out;
}

std::vector<uint8_t> RangeRead(uint8_t seq, GroupVariationID gv, uint16_t start, uint16_t stop) {
  auto out = Request(seq, FunctionCode::READ);
  ObjectWriter(out).Range16(gv.group, gv.variation, start, stop);
  return out;
}

std::vector<uint8_t> EnableUnsolicited(uint8_t seq, ClassField classes) {
  return Unsolicited(seq, FunctionCode::ENABLE_UNSOLICITED, classes);
}

std::vector<uint8_t> DisableUnsolicited(uint8_t seq, ClassField classes) {
  return Unsolicited(seq, FunctionCode::DISABLE_UNSOLICITED, classes);
}

std::vector<uint8_t> ClearRestart(uint8_t seq) {
  constexpr uint8_t DEVICE_RESTART_BIT = 7;
  auto out = Request(seq, FunctionCode::WRITE);
  ObjectWriter(out).Range8(80, 1, DEVICE_RESTART_BIT, DEVICE_RESTART_BIT).U8(0);
  return out;
}

std::vector<uint8_t> FunctionRequest(uint8_t seq, FunctionCode function) { return Request(seq, function); }

std::vector<uint8_t> WriteAbsoluteTime(uint8_t seq, uint64_t epochMs) {
  auto out = Request(seq, FunctionCode::WRITE);
  ObjectWriter(out).Count8(50, 1, 1).Time48(epochMs);
  return out;
}

std::vector<uint8_t> WriteLastRecordedTime(uint8_t seq, uint64_t epochMs) {
  auto out = Request(seq, FunctionCode::WRITE);
  ObjectWriter(out).Count8(50, 3, 1).Time48(epochMs);
  return out;
}

std::vector<uint8_t> Confirm(uint8_t seq, bool unsolicited) {
  AppControl control = AppControl::Request(seq);
  control.uns = unsolicited;
  std::vector<uint8_t> out;
  ObjectWriter(out).RequestHeader(control, FunctionCode::CONFIRM);
  return out;
}

GroupVariationID CommandGroupVariation(const CommandHeader& header) {
  return std::visit([](const auto& items) {
    using Item = typename std::decay_t<decltype(items)>::value_type;
    return GvOf(decltype(Item::command){});
  }, header);
}

QualifierCode CommandQualifier(const CommandHeader& header, IndexQualifierMode mode) {
  if (mode != IndexQualifierMode::allow_one_byte) return QualifierCode::UINT16_CNT_UINT16_INDEX;
  const bool allSmall = std::visit([](const auto& items) {
    return items.size() <= 0xFF &&
           std::all_of(items.begin(), items.end(), [](const auto& item) { return item.index <= 0xFF; });
  }, header);
  return allSmall ? QualifierCode::UINT8_CNT_UINT8_INDEX : QualifierCode::UINT16_CNT_UINT16_INDEX;
}

std::optional<std::vector<uint8_t>> CommandRequest(uint8_t seq, FunctionCode function,
                                                   std::span<const CommandHeader> headers, IndexQualifierMode mode) {
  auto out = Request(seq, function);
  ObjectWriter w(out);
  for (const auto& header : headers) {
    const auto gv = CommandGroupVariation(header);
    const bool oneByte = CommandQualifier(header, mode) == QualifierCode::UINT8_CNT_UINT8_INDEX;
    const bool ok = std::visit([&](const auto& items) {
      const size_t limit = oneByte ? std::numeric_limits<uint8_t>::max() : std::numeric_limits<uint16_t>::max();
      if (items.empty() || items.size() > limit) return false;
      if (oneByte) {
        w.Prefixed8(gv.group, gv.variation, static_cast<uint8_t>(items.size()));
      } else {
        w.Prefixed16(gv.group, gv.variation, static_cast<uint16_t>(items.size()));
      }
      for (const auto& item : items) {
        if (oneByte) {
          w.Index8(static_cast<uint8_t>(item.index));
        } else {
          w.Index16(item.index);
        }
        WriteCommandObject(w, item.command);
      }
      return true;
    }, header);
    if (!ok) return std::nullopt;
  }
  return out;
}

}  // namespace dnp3::app
