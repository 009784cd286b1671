#include "app/response_parser.h"

#include <cstdio>

#include "app/measurement_collections.h"
#include "app/objects.h"

namespace dnp3::app {

Result<ParsedFragment> parse_response(std::span<const uint8_t> objects) {
  ParsedFragment fragment{objects, {}};
  ObjectHeaderReader reader(objects, HeaderRules::RESPONSE);
  while (!reader.done()) {
    auto h = reader.next();
    if (!h) return h.error();
    fragment.headers.push_back(*h);
  }
  return fragment;
}

namespace {

using TF = TimeField;

struct CommonTime {
  bool valid = false;
  uint64_t time = 0;
  TimestampMode mode = TimestampMode::INVALID;
};

// Whether every index of the header fits the 16 bits a handler receives.
bool indexes_fit(const ObjectHeader& h) {
  if (h.is_range()) return h.stop <= 0xFFFF;
  if (h.prefix_size() != 4) return true;
  const size_t step = h.objects.size() / h.count;
  for (size_t at = 0; at < h.objects.size(); at += step) {
    if (wire::u32(h.objects.data() + at) > 0xFFFF) return false;
  }
  return true;
}

class Delivery {
 public:
  Delivery(ISOEHandler& handler, SkippedObjects* skipped) : handler_(handler), skipped_(skipped) {}
  ~Delivery() {
    if (started_) handler_.End();
  }
  bool started() const { return started_; }

  void header(const ObjectHeader& h) {
    if (h.qualifier == qualifier::ALL_OBJECTS) return;
    if (h.group == 51) {
      // A common time counts only as a single object; it never reaches the handler.
      if (h.count == 1)
        cto_ = {true, wire::t48(h.objects.data()),
                h.variation == 1 ? TimestampMode::SYNCHRONIZED : TimestampMode::UNSYNCHRONIZED};
      return;
    }
    const auto info = find_object(h.group, h.variation);
    if (!info || info->kind == ObjectKind::NONE) return;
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
    hi.headerIndex = h.header_index;
    dispatch(h, hi);
  }

 private:
  template <class C>
  void process(const HeaderInfo& hi, const C& collection) {
    if (!started_) {
      started_ = true;
      handler_.Start();
    }
    handler_.Process(hi, collection);
  }

  template <class D>
  void indexed(const ObjectHeader& h, const HeaderInfo& hi, D decoder = D{}) {
    process(hi, IndexedCollection<D>(h, decoder));
  }

  void dispatch(const ObjectHeader& h, const HeaderInfo& hi) {
    const RelativeTime cto{cto_.valid, cto_.time};
    // One line per group and variation.
    // clang-format off
    switch (h.group << 8 | h.variation) {
      case 0x0101: return process(hi, PackedCollection<Binary, 1>(h));
      case 0x0102: case 0x0201: return indexed<FlagsDecoder<Binary, TF::NONE>>(h, hi);
      case 0x0202: return indexed<FlagsDecoder<Binary, TF::ABSOLUTE>>(h, hi);
      case 0x0203: return indexed(h, hi, FlagsDecoder<Binary, TF::RELATIVE>{cto});

      case 0x0301: return process(hi, PackedCollection<DoubleBitBinary, 2>(h));
      case 0x0302: case 0x0401: return indexed<FlagsDecoder<DoubleBitBinary, TF::NONE>>(h, hi);
      case 0x0402: return indexed<FlagsDecoder<DoubleBitBinary, TF::ABSOLUTE>>(h, hi);
      case 0x0403: return indexed(h, hi, FlagsDecoder<DoubleBitBinary, TF::RELATIVE>{cto});

      case 0x0A01: return process(hi, PackedCollection<BinaryOutputStatus, 1>(h));
      case 0x0A02: case 0x0B01: return indexed<FlagsDecoder<BinaryOutputStatus, TF::NONE>>(h, hi);
      case 0x0B02: return indexed<FlagsDecoder<BinaryOutputStatus, TF::ABSOLUTE>>(h, hi);

      case 0x0D01: return indexed<BinaryCommandEventDecoder<false>>(h, hi);
      case 0x0D02: return indexed<BinaryCommandEventDecoder<true>>(h, hi);

      case 0x1401: case 0x1403: case 0x1601: case 0x1603: return indexed<NumericDecoder<Counter, uint32_t, true, false>>(h, hi);
      case 0x1402: case 0x1404: case 0x1602: case 0x1604: return indexed<NumericDecoder<Counter, uint16_t, true, false>>(h, hi);
      case 0x1405: case 0x1407: return indexed<NumericDecoder<Counter, uint32_t, false, false>>(h, hi);
      case 0x1406: case 0x1408: return indexed<NumericDecoder<Counter, uint16_t, false, false>>(h, hi);
      case 0x1605: case 0x1607: return indexed<NumericDecoder<Counter, uint32_t, true, true>>(h, hi);
      case 0x1606: case 0x1608: return indexed<NumericDecoder<Counter, uint16_t, true, true>>(h, hi);

      case 0x1501: case 0x1503: case 0x1701: case 0x1703: return indexed<NumericDecoder<FrozenCounter, uint32_t, true, false>>(h, hi);
      case 0x1502: case 0x1504: case 0x1702: case 0x1704: return indexed<NumericDecoder<FrozenCounter, uint16_t, true, false>>(h, hi);
      case 0x1505: case 0x1507: case 0x1705: case 0x1707: return indexed<NumericDecoder<FrozenCounter, uint32_t, true, true>>(h, hi);
      case 0x1506: case 0x1508: case 0x1706: case 0x1708: return indexed<NumericDecoder<FrozenCounter, uint16_t, true, true>>(h, hi);
      case 0x1509: case 0x150B: return indexed<NumericDecoder<FrozenCounter, uint32_t, false, false>>(h, hi);
      case 0x150A: case 0x150C: return indexed<NumericDecoder<FrozenCounter, uint16_t, false, false>>(h, hi);

      case 0x1E01: case 0x2001: return indexed<NumericDecoder<Analog, int32_t, true, false>>(h, hi);
      case 0x1E02: case 0x2002: return indexed<NumericDecoder<Analog, int16_t, true, false>>(h, hi);
      case 0x1E03: return indexed<NumericDecoder<Analog, int32_t, false, false>>(h, hi);
      case 0x1E04: return indexed<NumericDecoder<Analog, int16_t, false, false>>(h, hi);
      case 0x1E05: case 0x2005: return indexed<NumericDecoder<Analog, float, true, false>>(h, hi);
      case 0x1E06: case 0x2006: return indexed<NumericDecoder<Analog, double, true, false>>(h, hi);
      case 0x2003: return indexed<NumericDecoder<Analog, int32_t, true, true>>(h, hi);
      case 0x2004: return indexed<NumericDecoder<Analog, int16_t, true, true>>(h, hi);
      case 0x2007: return indexed<NumericDecoder<Analog, float, true, true>>(h, hi);
      case 0x2008: return indexed<NumericDecoder<Analog, double, true, true>>(h, hi);

      case 0x2801: case 0x2A01: return indexed<NumericDecoder<AnalogOutputStatus, int32_t, true, false>>(h, hi);
      case 0x2802: case 0x2A02: return indexed<NumericDecoder<AnalogOutputStatus, int16_t, true, false>>(h, hi);
      case 0x2803: case 0x2A05: return indexed<NumericDecoder<AnalogOutputStatus, float, true, false>>(h, hi);
      case 0x2804: case 0x2A06: return indexed<NumericDecoder<AnalogOutputStatus, double, true, false>>(h, hi);
      case 0x2A03: return indexed<NumericDecoder<AnalogOutputStatus, int32_t, true, true>>(h, hi);
      case 0x2A04: return indexed<NumericDecoder<AnalogOutputStatus, int16_t, true, true>>(h, hi);
      case 0x2A07: return indexed<NumericDecoder<AnalogOutputStatus, float, true, true>>(h, hi);
      case 0x2A08: return indexed<NumericDecoder<AnalogOutputStatus, double, true, true>>(h, hi);

      case 0x2B01: return indexed<AnalogCommandEventDecoder<int32_t, false>>(h, hi);
      case 0x2B02: return indexed<AnalogCommandEventDecoder<int16_t, false>>(h, hi);
      case 0x2B03: return indexed<AnalogCommandEventDecoder<int32_t, true>>(h, hi);
      case 0x2B04: return indexed<AnalogCommandEventDecoder<int16_t, true>>(h, hi);
      case 0x2B05: return indexed<AnalogCommandEventDecoder<float, false>>(h, hi);
      case 0x2B06: return indexed<AnalogCommandEventDecoder<double, false>>(h, hi);
      case 0x2B07: return indexed<AnalogCommandEventDecoder<float, true>>(h, hi);
      case 0x2B08: return indexed<AnalogCommandEventDecoder<double, true>>(h, hi);

      case 0x3201: return process(hi, TimeCollection(h));
      case 0x3204: return indexed<TimeAndIntervalDecoder>(h, hi);

      case 0x7901: case 0x7A01: return indexed<SecurityStatDecoder<false>>(h, hi);
      case 0x7A02: return indexed<SecurityStatDecoder<true>>(h, hi);
      default: break;
    }
    // clang-format on
    if (h.group == 110 || h.group == 111) indexed(h, hi, OctetStringDecoder{h.variation});
  }

  ISOEHandler& handler_;
  SkippedObjects* skipped_;
  CommonTime cto_;
  bool started_ = false;
};

}  // namespace

bool deliver(const ParsedFragment& fragment, ISOEHandler& handler, SkippedObjects* skipped) {
  Delivery delivery(handler, skipped);
  for (const auto& h : fragment.headers) delivery.header(h);
  return delivery.started();
}

std::optional<ParseError> parse_and_deliver(std::span<const uint8_t> objects, ISOEHandler& handler,
                                            SkippedObjects* skipped) {
  auto fragment = parse_response(objects);
  if (!fragment) return fragment.error();
  deliver(*fragment, handler, skipped);
  return std::nullopt;
}

std::string describe(const ObjectHeader& h) {
  char buf[64];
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
