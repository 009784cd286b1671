#include "app/objects.h"

namespace dnp3::app {
namespace {

using K = ObjectKind;
constexpr auto SYNC = TimestampMode::SYNCHRONIZED;
constexpr auto NONE = TimestampMode::INVALID;

constexpr ObjectInfo known() { return ObjectInfo{}; }  // valid with 0x06 only

constexpr ObjectInfo obj(uint8_t size, K kind, uint8_t families, bool flags, bool event,
                         TimestampMode ts = NONE) {
  return ObjectInfo{size, 0, kind, families, flags, event, false, ts};
}

constexpr ObjectInfo packed(uint8_t bits, K kind) {
  return ObjectInfo{0, bits, kind, QF_RANGE, false, false, false, NONE};
}

constexpr ObjectInfo relative(K kind) {
  return ObjectInfo{3, 0, kind, QF_PREFIX, true, true, true, NONE};
}

constexpr uint8_t R = QF_RANGE, P = QF_PREFIX, C = QF_COUNT, RP = QF_RANGE | QF_PREFIX;

constexpr uint16_t gv(uint8_t g, uint8_t v) { return static_cast<uint16_t>(g << 8 | v); }

// One entry per group/variation named by the stack's text functions; sizes and qualifier families
// of the objects a master accepts in responses.
bool lookup(uint8_t g, uint8_t v, ObjectInfo& out) {
  switch (gv(g, v)) {
    case gv(1, 0): case gv(2, 0): case gv(3, 0): case gv(4, 0): case gv(10, 0): case gv(11, 0):
    case gv(12, 0): case gv(20, 0): case gv(21, 0): case gv(22, 0): case gv(23, 0): case gv(30, 0):
    case gv(32, 0): case gv(40, 0): case gv(41, 0): case gv(42, 0): case gv(121, 0): case gv(122, 0):
    case gv(60, 1): case gv(60, 2): case gv(60, 3): case gv(60, 4):
    case gv(70, 1): case gv(70, 2): case gv(70, 3): case gv(70, 4): case gv(70, 5): case gv(70, 6):
    case gv(70, 7): case gv(70, 8):
    case gv(110, 0): case gv(111, 0): case gv(112, 0): case gv(113, 0):
      out = known(); return true;

    case gv(1, 1): out = packed(1, K::BINARY); return true;
    case gv(1, 2): out = obj(1, K::BINARY, R, true, false); return true;
    case gv(2, 1): out = obj(1, K::BINARY, P, true, true); return true;
    case gv(2, 2): out = obj(7, K::BINARY, P, true, true, SYNC); return true;
    case gv(2, 3): out = relative(K::BINARY); return true;

    case gv(3, 1): out = packed(2, K::DOUBLE_BIT_BINARY); return true;
    case gv(3, 2): out = obj(1, K::DOUBLE_BIT_BINARY, R, true, false); return true;
    case gv(4, 1): out = obj(1, K::DOUBLE_BIT_BINARY, P, true, true); return true;
    case gv(4, 2): out = obj(7, K::DOUBLE_BIT_BINARY, P, true, true, SYNC); return true;
    case gv(4, 3): out = relative(K::DOUBLE_BIT_BINARY); return true;

    case gv(10, 1): out = packed(1, K::BINARY_OUTPUT_STATUS); return true;
    case gv(10, 2): out = obj(1, K::BINARY_OUTPUT_STATUS, R, true, false); return true;
    case gv(11, 1): out = obj(1, K::BINARY_OUTPUT_STATUS, P, true, true); return true;
    case gv(11, 2): out = obj(7, K::BINARY_OUTPUT_STATUS, P, true, true, SYNC); return true;

    case gv(12, 1): out = obj(11, K::NONE, P, false, false); return true;
    case gv(13, 1): out = obj(1, K::BINARY_COMMAND_EVENT, P, true, true); return true;
    case gv(13, 2): out = obj(7, K::BINARY_COMMAND_EVENT, P, true, true, SYNC); return true;

    case gv(20, 1): out = obj(5, K::COUNTER, R, true, false); return true;
    case gv(20, 2): out = obj(3, K::COUNTER, R, true, false); return true;
    case gv(20, 5): out = obj(4, K::COUNTER, R, false, false); return true;
    case gv(20, 6): out = obj(2, K::COUNTER, R, false, false); return true;

    case gv(21, 1): out = obj(5, K::FROZEN_COUNTER, R, true, false); return true;
    case gv(21, 2): out = obj(3, K::FROZEN_COUNTER, R, true, false); return true;
    case gv(21, 5): out = obj(11, K::FROZEN_COUNTER, R, true, false, SYNC); return true;
    case gv(21, 6): out = obj(9, K::FROZEN_COUNTER, R, true, false, SYNC); return true;
    case gv(21, 9): out = obj(4, K::FROZEN_COUNTER, R, false, false); return true;
    case gv(21, 10): out = obj(2, K::FROZEN_COUNTER, R, false, false); return true;

    case gv(22, 1): out = obj(5, K::COUNTER, P, true, true); return true;
    case gv(22, 2): out = obj(3, K::COUNTER, P, true, true); return true;
    case gv(22, 5): out = obj(11, K::COUNTER, P, true, true, SYNC); return true;
    case gv(22, 6): out = obj(9, K::COUNTER, P, true, true, SYNC); return true;
    case gv(23, 1): out = obj(5, K::FROZEN_COUNTER, P, true, true); return true;
    case gv(23, 2): out = obj(3, K::FROZEN_COUNTER, P, true, true); return true;
    case gv(23, 5): out = obj(11, K::FROZEN_COUNTER, P, true, true, SYNC); return true;
    case gv(23, 6): out = obj(9, K::FROZEN_COUNTER, P, true, true, SYNC); return true;

    case gv(30, 1): out = obj(5, K::ANALOG, R, true, false); return true;
    case gv(30, 2): out = obj(3, K::ANALOG, R, true, false); return true;
    case gv(30, 3): out = obj(4, K::ANALOG, R, false, false); return true;
    case gv(30, 4): out = obj(2, K::ANALOG, R, false, false); return true;
    case gv(30, 5): out = obj(5, K::ANALOG, R, true, false); return true;
    case gv(30, 6): out = obj(9, K::ANALOG, R, true, false); return true;

    case gv(32, 1): case gv(42, 1): out = obj(5, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true); return true;
    case gv(32, 2): case gv(42, 2): out = obj(3, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true); return true;
    case gv(32, 3): case gv(42, 3): out = obj(11, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true, SYNC); return true;
    case gv(32, 4): case gv(42, 4): out = obj(9, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true, SYNC); return true;
    case gv(32, 5): case gv(42, 5): out = obj(5, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true); return true;
    case gv(32, 6): case gv(42, 6): out = obj(9, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true); return true;
    case gv(32, 7): case gv(42, 7): out = obj(11, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true, SYNC); return true;
    case gv(32, 8): case gv(42, 8): out = obj(15, g == 32 ? K::ANALOG : K::ANALOG_OUTPUT_STATUS, P, true, true, SYNC); return true;

    case gv(40, 1): out = obj(5, K::ANALOG_OUTPUT_STATUS, R, true, false); return true;
    case gv(40, 2): out = obj(3, K::ANALOG_OUTPUT_STATUS, R, true, false); return true;
    case gv(40, 3): out = obj(5, K::ANALOG_OUTPUT_STATUS, R, true, false); return true;
    case gv(40, 4): out = obj(9, K::ANALOG_OUTPUT_STATUS, R, true, false); return true;

    case gv(41, 1): out = obj(5, K::NONE, P, false, false); return true;
    case gv(41, 2): out = obj(3, K::NONE, P, false, false); return true;
    case gv(41, 3): out = obj(5, K::NONE, P, false, false); return true;
    case gv(41, 4): out = obj(9, K::NONE, P, false, false); return true;

    case gv(43, 1): out = obj(5, K::ANALOG_COMMAND_EVENT, P, false, true); return true;
    case gv(43, 2): out = obj(3, K::ANALOG_COMMAND_EVENT, P, false, true); return true;
    case gv(43, 3): out = obj(11, K::ANALOG_COMMAND_EVENT, P, false, true, SYNC); return true;
    case gv(43, 4): out = obj(9, K::ANALOG_COMMAND_EVENT, P, false, true, SYNC); return true;
    case gv(43, 5): out = obj(5, K::ANALOG_COMMAND_EVENT, P, false, true); return true;
    case gv(43, 6): out = obj(9, K::ANALOG_COMMAND_EVENT, P, false, true); return true;
    case gv(43, 7): out = obj(11, K::ANALOG_COMMAND_EVENT, P, false, true, SYNC); return true;
    case gv(43, 8): out = obj(15, K::ANALOG_COMMAND_EVENT, P, false, true, SYNC); return true;

    case gv(50, 1): out = obj(6, K::TIME, C, false, false); return true;
    case gv(50, 3): out = obj(6, K::NONE, C, false, false); return true;
    case gv(50, 4): out = obj(11, K::TIME_AND_INTERVAL, RP, false, false, SYNC); return true;
    case gv(51, 1): case gv(51, 2): out = obj(6, K::NONE, C, false, false); return true;
    case gv(52, 1): case gv(52, 2): out = obj(2, K::NONE, C, false, false); return true;

    case gv(80, 1): out = packed(1, K::NONE); return true;

    case gv(121, 1): out = obj(7, K::SECURITY_STAT, R, true, false); return true;
    case gv(122, 1): out = obj(7, K::SECURITY_STAT, P, true, true); return true;
    case gv(122, 2): out = obj(13, K::SECURITY_STAT, P, true, true, SYNC); return true;
    default: break;
  }
  if ((g == 110 || g == 111) && v > 0) {
    out = obj(0, K::OCTET_STRING, g == 110 ? R : P, false, false);
    return true;
  }
  if (g == 120 && v >= 1 && v <= 15) {
    // Authentication objects are free format; v3 and v4 also come with a count.
    out = obj(v == 3 ? 6 : v == 4 ? 2 : 0, K::NONE, QF_FREE | (v == 3 || v == 4 ? C : 0), false, false);
    return true;
  }
  return false;
}

}  // namespace

std::optional<ObjectInfo> find_object(uint8_t group, uint8_t variation) {
  ObjectInfo info;
  if (!lookup(group, variation, info)) return std::nullopt;
  return info;
}

bool objects_size(const ObjectInfo& info, uint8_t variation, uint32_t count, uint64_t& bytes) {
  if (info.packed_bits) {
    bytes = (uint64_t{count} * info.packed_bits + 7) / 8;
    return true;
  }
  if (info.kind == ObjectKind::OCTET_STRING) {
    bytes = uint64_t{count} * variation;
    return true;
  }
  if (info.size == 0) return false;
  bytes = uint64_t{count} * info.size;
  return true;
}

}  // namespace dnp3::app
