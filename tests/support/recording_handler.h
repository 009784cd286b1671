// SPDX-License-Identifier: Apache-2.0
#pragma once
// A measurement handler that writes down every call, and renders the values it receives one line
// per header: "<header index> g<G>v<V> q=<QQ>: <index>=<value>/<flags>[@<time>] ...". Rendering
// reads every field of every value, so under the sanitizers it also serves the fuzz targets, which
// fail on any entry of `faults`: a call outside Start/End, an empty header, a collection whose
// count and items differ, or a timestamp mode out of range. Free of GoogleTest on purpose.
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dnp3stack/soe_handler.h"

namespace test_support {

class RecordingHandler final : public dnp3::ISOEHandler {
 public:
  std::vector<std::string> calls;  // "Start", "Process", "End"
  std::vector<dnp3::HeaderInfo> infos;
  std::string rendered;
  std::vector<std::string> faults;  // broken promises of the handler interface, in order

  // Whether a Start still waits for its End.
  bool inside_start_end() const { return depth_ != 0; }

  void Start() override {
    calls.push_back("Start");
    if (++depth_ != 1) faults.push_back("Start inside Start/End");
  }
  void End() override {
    calls.push_back("End");
    if (--depth_ != 0) faults.push_back("End without Start");
  }

  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Binary>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::DoubleBitBinary>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Analog>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::Counter>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::FrozenCounter>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i,
               const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryOutputStatus>>& c) override {
    common(i, c);
  }
  void Process(const dnp3::HeaderInfo& i,
               const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogOutputStatus>>& c) override {
    common(i, c);
  }

  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::TimeAndInterval>>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      append("%u=%llu/%u/%u", v.index, ull(v.value.time.value), v.value.interval, unsigned{v.value.units});
    });
    rendered += '\n';
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::OctetString>>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) { append("%u='%s'", v.index, std::string(v.value.bytes).c_str()); });
    rendered += '\n';
  }
  void Process(const dnp3::HeaderInfo& i,
               const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryCommandEvent>>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      append("%u=%d/s%u@%llu", v.index, int{v.value.value}, unsigned(v.value.status), ull(v.value.time.value));
    });
    rendered += '\n';
  }
  void Process(const dnp3::HeaderInfo& i,
               const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogCommandEvent>>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      append("%u=%.15g/s%u@%llu", v.index, v.value.value, unsigned(v.value.status), ull(v.value.time.value));
    });
    rendered += '\n';
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<dnp3::SecurityStat>>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) {
      append("%u=%u:%u/%02X@%llu", v.index, unsigned{v.value.assocId}, v.value.value, unsigned{v.value.flags.value},
             ull(v.value.time.value));
    });
    rendered += '\n';
  }
  void Process(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::DNPTime>& c) override {
    begin(i, c.Count());
    c.ForeachItem([&](const auto& v) { append("@%llu", ull(v.value)); });
    rendered += '\n';
  }

 private:
  static unsigned long long ull(uint64_t v) { return v; }
  template <class V>
  static double num(V v) {
    if constexpr (std::is_enum_v<V>) return static_cast<double>(static_cast<int>(v));
    else return static_cast<double>(v);
  }

  template <class... A>
  void append(const char* format, A... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    rendered += ' ';
    rendered += buf;
  }

  void begin(const dnp3::HeaderInfo& i, size_t count) {
    calls.push_back("Process");
    infos.push_back(i);
    if (depth_ != 1) faults.push_back("Process outside Start/End");
    if (count == 0) faults.push_back("empty header " + std::to_string(i.headerIndex));
    if (static_cast<uint8_t>(i.tsmode) > static_cast<uint8_t>(dnp3::TimestampMode::UNSYNCHRONIZED))
      faults.push_back("timestamp mode out of range");
    // The flags are only copied above; reading them lets the sanitizers check their values.
    event_or_flag_headers_ += i.isEventVariation || i.flagsValid;
    const unsigned gv = static_cast<unsigned>(i.gv);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u g%uv%u q=%02X:", i.headerIndex, gv >> 8, gv & 0xFF, unsigned(i.qualifier));
    rendered += buf;
    if (count == 0) rendered += " EMPTY";
  }

  template <class T>
  void common(const dnp3::HeaderInfo& i, const dnp3::ICollection<dnp3::Indexed<T>>& c) {
    begin(i, c.Count());
    size_t seen = 0;
    c.ForeachItem([&](const dnp3::Indexed<T>& v) {
      ++seen;
      append("%u=%.15g/%02X", v.index, num(v.value.value), unsigned{v.value.flags.value});
      if (v.value.time.value) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "@%llu", ull(v.value.time.value));
        rendered += buf;
      }
    });
    if (seen != c.Count()) {
      rendered += " COUNT-MISMATCH";
      faults.push_back("count mismatch in header " + std::to_string(i.headerIndex));
    }
    rendered += '\n';
  }

  int depth_ = 0;
  size_t event_or_flag_headers_ = 0;
};

}  // namespace test_support
