// SPDX-License-Identifier: Apache-2.0
#include "app/response_parser.h"

#include <cstdio>

#include <array>
#include <type_traits>
#include <utility>

#include "app/measurement_collections.h"
#include "app/objects.h"
#include "app/row_decoders.h"

namespace dnp3::app {

// Turns the object bytes of a response into measurement callbacks. Headers are collected first;
// Delivery then walks them in wire order and calls, through a table of member functions indexed by
// object row, the code that wraps each header's bytes in a typed collection. Delivery keeps the
// last common time it met, so a relative time depends on the headers before it. The bytes are
// borrowed throughout and must outlive delivery.
Result<ParsedFragment> parse_response(std::span<const uint8_t> objects) {
  ParsedFragment fragment{objects, {}};
  ObjectHeaderReader reader(objects, HeaderRules::RESPONSE);
  while (!reader.done()) {
    auto h = reader.next();
    // One faulty header drops those already collected, so a caller gets either every header or an
    // error.
    if (!h) return h.error();
    fragment.headers.push_back(*h);
  }
  return fragment;
}

namespace {

struct CommonTime {
  bool valid = false;
  uint64_t time = 0;
  TimestampMode mode = TimestampMode::INVALID;
};

// Whether every index of the header fits the 16 bits a handler receives.
bool indexes_fit(const ObjectHeader& h) {
  // The stop index is the largest of a range, so it alone decides.
  if (h.is_range()) return h.stop <= 0xFFFF;
  if (h.prefix_size() != 4) return true;
  // Each object takes its prefix plus its value: 27 bytes for 3 objects give a step of 9, a 4-byte
  // index and 5 bytes of value. The count must not be 0 here.
  const size_t step = h.objects.size() / h.count;
  for (size_t at = 0; at < h.objects.size(); at += step) {
    if (wire::u32(h.objects.data() + at) > 0xFFFF) return false;
  }
  return true;
}

// The kinds whose event objects become an EventRecord. A kind added here also needs its case in
// event_kind, whose default would label it ANALOG_OUTPUT_STATUS.
constexpr bool is_record_kind(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::BINARY:
    case ObjectKind::DOUBLE_BIT_BINARY:
    case ObjectKind::BINARY_OUTPUT_STATUS:
    case ObjectKind::COUNTER:
    case ObjectKind::FROZEN_COUNTER:
    case ObjectKind::ANALOG:
    case ObjectKind::ANALOG_OUTPUT_STATUS: return true;
    default: return false;
  }
}

constexpr PointKind event_kind(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::BINARY: return PointKind::BINARY;
    case ObjectKind::DOUBLE_BIT_BINARY: return PointKind::DOUBLE_BIT_BINARY;
    case ObjectKind::BINARY_OUTPUT_STATUS: return PointKind::BINARY_OUTPUT_STATUS;
    case ObjectKind::COUNTER: return PointKind::COUNTER;
    case ObjectKind::FROZEN_COUNTER: return PointKind::FROZEN_COUNTER;
    case ObjectKind::ANALOG: return PointKind::ANALOG;
    default: return PointKind::ANALOG_OUTPUT_STATUS;
  }
}

// Integers of 16 and 32 bits fit a double exactly, so counters and analogs keep every digit.
template <class V>
double record_value(V v) {
  if constexpr (std::is_same_v<V, DoubleBit>) return static_cast<double>(static_cast<uint8_t>(v));
  else if constexpr (std::is_same_v<V, bool>) return v ? 1.0 : 0.0;
  else return static_cast<double>(v);
}

// Lives for one fragment: the common time and the started state must not carry over to the next.
class Delivery {
 public:
  Delivery(ISOEHandler& handler, SkippedObjects* skipped, EventCapture* events)
      : handler_(handler), skipped_(skipped), events_(events) {}
  // Ending in the destructor pairs End() with Start() even when a handler call throws.
  ~Delivery() {
    if (started_) handler_.End();
  }
  bool started() const { return started_; }

  void header(const ObjectHeader& h) {
    if (h.qualifier == qualifier::ALL_OBJECTS) return;
    // Handled before the table lookup, because a common time has kind NONE and would be dropped
    // there. It holds for all later headers until another single one replaces it.
    if (h.group == 51) {
      // A common time counts only as a single object; it never reaches the handler.
      if (h.count == 1)
        cto_ = {true, wire::t48(h.objects.data()),
                h.variation == 1 ? TimestampMode::SYNCHRONIZED : TimestampMode::UNSYNCHRONIZED};
      return;
    }
    const auto info = find_object(h.group, h.variation);
    if (!info || info->kind == ObjectKind::NONE) return;
    // One index above 65535 skips the whole header, including its objects with smaller indexes.
    if (info->kind == ObjectKind::SKIPPED || !indexes_fit(h)) {
      if (skipped_) skipped_->skipped(h.group, h.variation);
      return;
    }

    HeaderInfo hi;
    hi.gv = group_variation(h.group, h.variation);
    hi.qualifier = static_cast<QualifierCode>(h.qualifier);
    // Relative times without a common time before them are delivered with no time at all.
    hi.tsmode = info->relative_time ? (cto_.valid ? cto_.mode : TimestampMode::INVALID) : info->tsmode;
    hi.isEventVariation = info->is_event;
    hi.flagsValid = info->flags_valid;
    // The position in the fragment, so a handler sees gaps where headers delivered nothing.
    hi.headerIndex = h.header_index;
    // An octet string's variation is its length, so variations from 1 up share one decoder sized
    // at run time instead of having a row each.
    if (info->row != ObjectInfo::NO_ROW) (this->*ROWS[info->row])(h, hi);
    else if (info->kind == ObjectKind::OCTET_STRING) indexed(h, hi, OctetStringDecoder{h.variation});
  }

  using RowFn = void (Delivery::*)(const ObjectHeader&, const HeaderInfo&);
  template <size_t Row>
  void row(const ObjectHeader& h, const HeaderInfo& hi);
  static const std::array<RowFn, OBJECT_COUNT> ROWS;

 private:
  template <class C>
  void process(const HeaderInfo& hi, const C& collection) {
    // Start() waits for the first collection, which leaves the handler untouched by a fragment
    // without values.
    if (!started_) {
      started_ = true;
      handler_.Start();
    }
    handler_.Process(hi, collection);
  }

  template <class D>
  void indexed(const ObjectHeader& h, const HeaderInfo& hi, D decoder) {
    process(hi, IndexedCollection<D>(h, decoder));
  }

  // One record per event object, taken before any handler merges them by index.
  template <class D>
  void record(const ObjectRow& row, const IndexedCollection<D>& objects) {
    // Everything the header's objects share is filled in once and copied into each record.
    EventRecord base;
    base.kind = event_kind(row.kind);
    base.group = row.group;
    base.variation = row.variation;
    base.unsolicited = events_->unsolicited;
    const bool cto_unsynchronized = cto_.mode == TimestampMode::UNSYNCHRONIZED;
    // A relative time without a common time leaves the record untimed, with its default time and
    // quality.
    const bool timed = row.time == TimeForm::ABSOLUTE || (row.time == TimeForm::RELATIVE && cto_.valid);
    if (timed) {
      // An unset outstation clock outweighs the common time's own mode: with need_time, a relative
      // event after g51v1 is still UNSYNCHRONIZED. An absolute time ignores the common time's
      // mode.
      const bool unsynchronized = events_->need_time || (row.time == TimeForm::RELATIVE && cto_unsynchronized);
      base.timeQuality = unsynchronized ? EventTimeQuality::UNSYNCHRONIZED : EventTimeQuality::SYNCHRONIZED;
    }
    auto& out = events_->records;
    objects.each([&](const auto& v) {
      EventRecord& r = out.emplace_back(base);
      r.index = v.index;
      r.value = record_value(v.value.value);
      r.flags = v.value.flags.value;
      if (timed) r.time = v.value.time.value;
    });
  }

  ISOEHandler& handler_;
  SkippedObjects* skipped_;
  EventCapture* events_;
  CommonTime cto_;
  bool started_ = false;
};

// Instantiated for each table row, with the branches settled at compile time. Rows that match no
// branch, such as commands, compile to an empty function.
template <size_t Row>
void Delivery::row(const ObjectHeader& h, const HeaderInfo& hi) {
  constexpr ObjectRow S = OBJECTS[Row];
  using D = RowDecoder<Row>;
  if constexpr (S.value == Value::PACKED1 || S.value == Value::PACKED2) {
    // Packed rows whose kind has no KindValue type deliver nothing.
    if constexpr (requires { typename KindValue<S.kind>::Type; }) {
      constexpr int BITS = S.value == Value::PACKED1 ? 1 : 2;
      using Packed = PackedCollection<typename KindValue<S.kind>::Type, BITS>;
      process(hi, Packed(h));
    }
  } else if constexpr (S.kind == ObjectKind::TIME) {
    process(hi, TimeCollection(h));
  } else if constexpr (!std::is_same_v<D, NoDecoder>) {
    D decoder{};
    // The base is taken when the header is delivered, so it is the latest common time before it.
    if constexpr (S.time == TimeForm::RELATIVE) decoder.base = RelativeTime{cto_.valid, cto_.time};
    const IndexedCollection<D> objects(h, decoder);
    // Must stay a compile-time test: record() reads value, flags and time members, which it needs
    // only from these kinds.
    if constexpr (S.event && is_record_kind(S.kind)) {
      if (events_) record(S, objects);
    }
    process(hi, objects);
  }
}

template <size_t... Rows>
constexpr std::array<Delivery::RowFn, OBJECT_COUNT> row_functions(std::index_sequence<Rows...>) {
  return {&Delivery::row<Rows>...};
}
// Entries follow the order of OBJECTS, so ObjectInfo::row indexes both tables.
const std::array<Delivery::RowFn, OBJECT_COUNT> Delivery::ROWS =
    row_functions(std::make_index_sequence<OBJECT_COUNT>{});

}  // namespace

bool deliver(const ParsedFragment& fragment, ISOEHandler& handler, SkippedObjects* skipped, EventCapture* events) {
  Delivery delivery(handler, skipped, events);
  for (const auto& h : fragment.headers) delivery.header(h);
  // The result is read before the destructor calls End(), yet End() has run by the time the caller
  // gets it.
  return delivery.started();
}

std::optional<ParseError> parse_and_deliver(std::span<const uint8_t> objects, ISOEHandler& handler,
                                            SkippedObjects* skipped, EventCapture* events) {
  auto fragment = parse_response(objects);
  if (!fragment) return fragment.error();
  deliver(*fragment, handler, skipped, events);
  return std::nullopt;
}

std::string describe(const ObjectHeader& h) {
  char buf[64];
  // At most 15 characters ("g255v255 q=0xFF"); the longest range text adds 29, so 64 bytes hold
  // any header.
  int n = std::snprintf(buf, sizeof buf, "g%uv%u q=0x%02X", unsigned{h.group}, unsigned{h.variation},
                        unsigned{h.qualifier});
  if (h.is_range()) {
    std::snprintf(buf + n, sizeof buf - n, " range=%u..%u", unsigned{h.start}, unsigned{h.stop});
  } else if (h.qualifier != qualifier::ALL_OBJECTS) {
    std::snprintf(buf + n, sizeof buf - n, " count=%u", h.count);
  }
  return buf;
}

}  // namespace dnp3::app
