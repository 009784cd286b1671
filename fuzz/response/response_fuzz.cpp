// SPDX-License-Identifier: Apache-2.0
// Response APDU bytes -> header, validation, delivery into a handler that reads every value and
// into event records, and command matching against a fixed request.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/app_header.h"
#include "app/command_match.h"
#include "app/response_parser.h"
#include "recording_handler.h"

using namespace dnp3;
using namespace dnp3::app;

// The object bytes go through two independent checks: parsing with delivery, then command
// matching, which runs even when the parse is refused. Only an unreadable header ends the input
// early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> apdu(data, size);
  const auto header = parse_response_header(apdu);
  if (!header) return 0;
  const auto objects = apdu.subspan(RESPONSE_HEADER_SIZE);

  struct CountSkips final : SkippedObjects {
    size_t n = 0;
    void skipped(uint8_t, uint8_t) override { ++n; }
  } skips;
  test_support::RecordingHandler handler;
  size_t text = 0;
  if (auto fragment = parse_response(objects)) {
    for_each_header(*fragment, [&](const ObjectHeader& h) { text += describe(h).size(); });
    std::vector<EventRecord> records;
    EventCapture events{records, header->control.uns, (header->iin.LSB & iin1::NEED_TIME) != 0};
    deliver(*fragment, handler, &skips, &events);
    // Delivery must close each start it opened and report a skip at most once per header, so two
    // headers allow at most two skips.
    if (handler.inside_start_end() || !handler.faults.empty() || skips.n > fragment->headers.size()) __builtin_trap();
    // Every event object takes at least a byte, and only a record with a time quality has a time.
    if (records.size() > objects.size()) __builtin_trap();
    for (const auto& r : records) {
      if (r.timeQuality == EventTimeQuality::NONE && r.time != 0) __builtin_trap();
      // The bound relies on ANALOG_OUTPUT_STATUS having the highest value in PointKind; a kind
      // added after it would trap here.
      if (static_cast<uint8_t>(r.kind) > static_cast<uint8_t>(PointKind::ANALOG_OUTPUT_STATUS)) __builtin_trap();
      // Comparing the value with itself adds 1, or 0 for NaN, so no arbitrary number is converted
      // to an integer.
      text += static_cast<size_t>(r.value == r.value) + r.flags + r.index;
    }
  } else {
    text += fragment.error().to_string().size();
  }

  static const std::vector<CommandHeader> commands = {
      std::vector<IndexedCommand<ControlRelayOutputBlock>>{{ControlRelayOutputBlock(ControlCode::LATCH_ON), 3},
                                                           {ControlRelayOutputBlock(ControlCode::LATCH_OFF), 0}},
      std::vector<IndexedCommand<AnalogOutputInt32>>{{AnalogOutputInt32(250), 1}},
      std::vector<IndexedCommand<AnalogOutputFloat32>>{{AnalogOutputFloat32(1.5f), 2}}};
  // The parity of the whole input's size, header included, picks the mode: 7 bytes allow one-byte
  // indexes, 8 do not.
  const auto mode = size % 2 ? IndexQualifierMode::allow_one_byte : IndexQualifierMode::always_two_bytes;
  const auto match = match_command_response(commands, mode, objects);
  // Each commanded point gets a result whatever the response holds: 2 + 1 + 1 = 4.
  if (match.points.size() != 4) __builtin_trap();
  // Masking with 0 keeps the return value at 0, since libFuzzer reserves other values, while still
  // using the totals.
  return static_cast<int>((text + handler.rendered.size()) & 0);
}
