// SPDX-License-Identifier: Apache-2.0
#include "console/console.h"

#include <chrono>
#include <ctime>
#include <string>

#include "console/line_writer.h"
#include "server/json.h"

namespace console {

namespace {

// These two are plain variables read without a lock, so they must be set before other threads
// start writing.
Level current = Level::ALL;
Format written = Format::TEXT;
// Each thread has its own source and starts with none; work handed to another thread must carry
// current_source() along and open a Scope there.
thread_local std::shared_ptr<const Source> scoped;

const char* severity_name(Severity severity) {
  switch (severity) {
    case Severity::INFO: return "info";
    case Severity::WARN: return "warn";
    case Severity::ERROR: return "error";
    case Severity::DEBUG: break;
  }
  return "debug";
}

// Now, in local time or UTC, as `format` (strftime) followed by the milliseconds as `millis`.
std::string stamp_now(bool utc, const char* format, const char* millis) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  if (utc) gmtime_r(&secs, &parts);
  else localtime_r(&secs, &parts);
  char stamp[48];
  // strftime returns the length without its terminator, so the milliseconds are written over that
  // terminator. Both formats used here give 19 characters plus at most 5, well within the buffer.
  size_t n = std::strftime(stamp, sizeof stamp, format, &parts);
  n += static_cast<size_t>(std::snprintf(stamp + n, sizeof stamp - n, millis, static_cast<int>(ms)));
  return std::string(stamp, n);
}

void write_json(std::string_view text, Severity severity, std::string_view extra) {
  write_line(json_line(severity_name(severity), scoped ? scoped->members : std::string_view(), extra, text));
}

}  // namespace

Source::Source(int64_t oid, std::string_view endpoint) {
  // Built without braces so that json_line can splice it between other members; the endpoint goes
  // through write_string to be quoted and escaped.
  members = "\"oid\": " + std::to_string(oid) + ", \"endpoint\": ";
  json::write_string(endpoint, members);
}

// The previous source is moved into outer_ before the new one is installed, and the destructor
// puts it back. Scopes must therefore end on the thread that opened them, innermost first.
Scope::Scope(std::shared_ptr<const Source> source) : outer_(std::move(scoped)) { scoped = std::move(source); }
Scope::~Scope() { scoped = std::move(outer_); }

std::shared_ptr<const Source> current_source() { return scoped; }

std::shared_ptr<const Source> source_for(int64_t oid, std::string_view endpoint) {
  // Depends on the format at the time of the call, so set_format has to come before sources are
  // made.
  if (written != Format::JSON) return nullptr;
  return std::make_shared<const Source>(oid, endpoint);
}

void set_level(Level level) { current = level; }
void set_format(Format format) { written = format; }
Format format() { return written; }

bool detailed() { return current == Level::ALL; }

void detail(std::string_view text) {
  if (detailed()) line(text);
}

void detail_debug(std::string_view message) {
  if (detailed()) debug(message);
}

void line(std::string_view text, Severity severity) {
  if (written == Format::JSON) return write_json(text, severity, {});
  write_line(text);
}

void debug(std::string_view message, Severity severity) {
  if (written == Format::JSON) return write_json(message, severity, R"("logger": "agent")");
  std::string out = stamp_now(false, "%Y-%m-%d %H:%M:%S", ",%03d");
  out += "\tagent\tDEBUG\t";
  out += message;
  write_line(out);
}

std::string json_line(std::string_view level, std::string_view source_members, std::string_view extra,
                      std::string_view msg) {
  const std::string stamp = stamp_now(true, "%Y-%m-%dT%H:%M:%S", ".%03dZ");
  std::string out;
  // 96 bytes cover the fixed text, time stamp and level; escapes in the message may still make the
  // string grow.
  out.reserve(96 + source_members.size() + extra.size() + msg.size());
  out.append("{\"ts\": \"").append(stamp).append("\", \"level\": \"").append(level).append("\"");
  // Source members and extra are inserted unescaped, so they must already be valid JSON members
  // without a leading or trailing comma. Only the message is escaped here.
  if (!source_members.empty()) out.append(", ").append(source_members);
  if (!extra.empty()) out.append(", ").append(extra);
  out.append(", \"msg\": ");
  json::write_string(msg, out);
  out += '}';
  return out;
}

}  // namespace console
