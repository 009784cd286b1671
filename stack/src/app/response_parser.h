// SPDX-License-Identifier: Apache-2.0
#pragma once
// The response parser: pass 1 checks every object header of a fragment, pass 2 hands the
// measurements to a handler. A fragment that fails pass 1 delivers nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/object_header_reader.h"
#include "app/parse_error.h"
#include "dnp3stack/soe_handler.h"

namespace dnp3::app {

// The object headers of one accepted fragment; `objects` is borrowed, not copied.
struct ParsedFragment {
  std::span<const uint8_t> objects;
  std::vector<ObjectHeader> headers;
};

// Pass 1 over the object bytes of a response or unsolicited response (after the 4-byte header).
Result<ParsedFragment> parse_response(std::span<const uint8_t> objects);
// The fragment borrows the bytes: a temporary buffer would leave it dangling.
Result<ParsedFragment> parse_response(std::vector<uint8_t>&& objects) = delete;

// Hears of each header whose values were read but not delivered: objects no handler type carries
// (frozen analogs, BCD, ...) or indexes beyond the handler's 16 bits.
class SkippedObjects {
 public:
  virtual ~SkippedObjects() = default;
  virtual void skipped(uint8_t group, uint8_t variation) = 0;
};

// Where delivery writes a record of each event object (binary, double-bit, binary output, counter,
// frozen counter, analog and analog output events), in wire order, and what it needs to know of
// the fragment for them. Records are appended: the caller clears between fragments.
struct EventCapture {
  std::vector<EventRecord>& records;
  bool unsolicited = false;
  bool need_time = false;  // the fragment carried IIN1.4: the outstation's clock is not set
};

// Pass 2: Start(), one Process per header carrying values, End(); nothing at all when no header
// carries values. Returns whether the handler was called.
bool deliver(const ParsedFragment& fragment, ISOEHandler& handler, SkippedObjects* skipped = nullptr,
             EventCapture* events = nullptr);

// Both passes; the error when the fragment was rejected (then nothing was delivered).
std::optional<ParseError> parse_and_deliver(std::span<const uint8_t> objects, ISOEHandler& handler,
                                            SkippedObjects* skipped = nullptr, EventCapture* events = nullptr);

template <class Fun>
void for_each_header(const ParsedFragment& fragment, Fun fun) {
  for (const auto& h : fragment.headers) fun(h);
}

// One header for the log: "g30v1 q=0x00 range=0..4", "g2v1 q=0x28 count=2", "g60v1 q=0x06".
std::string describe(const ObjectHeader& header);

}  // namespace dnp3::app
