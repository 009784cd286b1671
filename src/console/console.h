// SPDX-License-Identifier: Apache-2.0
#pragma once
// The agent's console output: plain progress lines and the "agent" logger's DEBUG lines, both
// written whole through the process's one console writer (line_writer.h), as text or, for log
// collectors, as one JSON object per line.
#include <memory>
#include <string>
#include <string_view>

namespace console {

// How much the console carries: every line, or (quiet) what an operator needs: start-up and stop,
// channel state changes, command results, warnings and errors, and the agent's own failures.
enum class Level { ALL, QUIET };

// How lines are written: as text, or as JSON objects {"ts", "level", "oid", "endpoint", "msg"}.
enum class Format { TEXT, JSON };

// A line's weight in the JSON format ("level"); the text format does not show it.
enum class Severity { DEBUG, INFO, WARN, ERROR };

// Set once at start-up, before any other thread writes.
void set_level(Level level);
void set_format(Format format);
Format format();
// Whether lines of the detail families are written (level ALL).
bool detailed();

// The outstation a line concerns: its members of a JSON line, `"oid": 3, "endpoint": "h:20000"`.
struct Source {
  Source(int64_t oid, std::string_view endpoint);
  std::string members;
};

// The source for lines this thread writes while the scope lives (scopes nest). Null: none.
class Scope {
 public:
  explicit Scope(std::shared_ptr<const Source> source);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::shared_ptr<const Source> outer_;
};

// The source of the innermost scope on this thread, or null: what a callback that runs later, on
// another thread, keeps to write its lines under.
std::shared_ptr<const Source> current_source();

// A source for lines about outstation `oid`, made only when the JSON format can show it.
std::shared_ptr<const Source> source_for(int64_t oid, std::string_view endpoint);

// A plain line, written as it stands.
void line(std::string_view text, Severity severity = Severity::DEBUG);

// A line of the "agent" logger: "YYYY-MM-DD HH:MM:SS,mmm\tagent\tDEBUG\t<message>" in local time.
void debug(std::string_view message, Severity severity = Severity::DEBUG);

// The same, for the detail families (traffic dumps, per-request echoes, per-point lines, task
// notifications): dropped at level QUIET. Callers that build costly text test detailed() first.
void detail(std::string_view text);
void detail_debug(std::string_view message);

// One JSON line: "ts" (now, UTC, milliseconds), "level", the source's members when there is one,
// `extra` members (already JSON, may be empty) and "msg".
std::string json_line(std::string_view level, std::string_view source_members, std::string_view extra,
                      std::string_view msg);

}  // namespace console
