// SPDX-License-Identifier: Apache-2.0
#pragma once
// Log flags, levels and handlers of the stack.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace dnp3 {

namespace flags {
constexpr uint32_t EVENT = 0x1;
constexpr uint32_t ERR = 0x2;
constexpr uint32_t WARN = 0x4;
constexpr uint32_t INFO = 0x8;
constexpr uint32_t DBG = 0x10;
constexpr uint32_t LINK_RX = 0x20;
constexpr uint32_t LINK_RX_HEX = 0x40;
constexpr uint32_t LINK_TX = 0x80;
constexpr uint32_t LINK_TX_HEX = 0x100;
constexpr uint32_t TRANSPORT_RX = 0x200;
constexpr uint32_t TRANSPORT_TX = 0x400;
constexpr uint32_t APP_HEADER_RX = 0x800;
constexpr uint32_t APP_HEADER_TX = 0x1000;
constexpr uint32_t APP_OBJECT_RX = 0x2000;
constexpr uint32_t APP_OBJECT_TX = 0x4000;
constexpr uint32_t APP_HEX_RX = 0x8000;
constexpr uint32_t APP_HEX_TX = 0x10000;
}  // namespace flags

namespace levels {
constexpr uint32_t NOTHING = 0;
constexpr uint32_t ALL = ~0u;
constexpr uint32_t NORMAL = flags::EVENT | flags::ERR | flags::WARN | flags::INFO;
constexpr uint32_t ALL_APP_COMMS = flags::APP_HEADER_RX | flags::APP_HEADER_TX | flags::APP_OBJECT_RX |
                                   flags::APP_OBJECT_TX | flags::APP_HEX_RX | flags::APP_HEX_TX;
constexpr uint32_t ALL_COMMS =
    flags::LINK_RX | flags::LINK_TX | flags::TRANSPORT_RX | flags::TRANSPORT_TX | ALL_APP_COMMS;
}  // namespace levels

// The fixed 7-character name of a flag in a log line ("INFO   ", "<-AL-- ", ...).
const char* LogFlagToString(uint32_t flag);

// A channel's or master's name in its log lines, and a tag that the log handler receives with
// each of its lines but the console format does not print: a user with many channels of one name
// tells their lines apart by the tag.
struct LogName {
  LogName(const char* id) : id(id) {}            // NOLINT(google-explicit-constructor): a plain name converts
  LogName(std::string id, std::string tag = {})  // NOLINT(google-explicit-constructor)
      : id(std::move(id)), tag(std::move(tag)) {}
  std::string id;
  std::string tag;
};

struct LogEntry {
  std::string_view loggerid;  // channel or master id, or "manager"
  uint32_t flag = 0;
  std::string_view location;
  std::string_view message;
  std::string_view tag = {};  // the tag of its channel's or master's LogName; empty when none
};

class ILogHandler {
 public:
  virtual ~ILogHandler() = default;
  virtual void Log(const LogEntry& entry) = 0;
};

// Where ConsoleLogger hands each finished line (without its newline): the process's own console
// writer, which may serialize or batch lines from several threads. Called on the stack's threads.
using LineSink = std::function<void(std::string_view line)>;

// Formats each entry as one line, "ms(<epoch ms>) <flag name> <loggerid> - <message>", and hands
// it to the sink. With no sink each line goes to standard output whole, flushed at once.
class ConsoleLogger final : public ILogHandler {
 public:
  static std::shared_ptr<ConsoleLogger> Create(bool printLocation = false, LineSink sink = {});
  explicit ConsoleLogger(bool printLocation, LineSink sink = {})
      : printLocation(printLocation), sink(std::move(sink)) {}
  void Log(const LogEntry& entry) override;

 private:
  bool printLocation;
  LineSink sink;
};

}  // namespace dnp3
