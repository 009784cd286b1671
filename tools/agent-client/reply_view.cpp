// SPDX-License-Identifier: Apache-2.0
#include "reply_view.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "text_table.h"

namespace client {
namespace {

using Value = rapidjson::Value;

// Numbers stay as the agent wrote them (30.0 is not shown as 30).
constexpr unsigned PARSE_FLAGS = rapidjson::kParseNumbersAsStringsFlag;

// Gives one JSON value as display text. view_reply parses with PARSE_FLAGS, under which the parser
// stores a number as a string, so 30.0 comes out here through the string branch as "30.0". Only
// arrays and objects get as far as the writer, which prints them as compact JSON.
std::string text_of(const Value& v) {
  if (v.IsNull()) return "-";
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  v.Accept(w);
  return buffer.GetString();
}

// A missing member gives an empty text while a null gives "-", so callers can test for empty to
// learn that the member is absent. `object` must be a JSON object, because FindMember asserts on
// other types.
std::string member_text(const Value& object, const char* name) {
  const auto m = object.FindMember(name);
  return m == object.MemberEnd() ? "" : text_of(m->value);
}

// The match is exact and case-sensitive; a missing member or one that is not a string counts as no
// success.
bool is_success_text(const Value& object, const char* name) {
  const auto m = object.FindMember(name);
  return m != object.MemberEnd() && m->value.IsString() && std::string_view(m->value.GetString()) == "SUCCESS";
}

// "ERROR: Read Failed: The specified outstation is not connected"; a parse error names its
// message "msg".
std::string error_line(const Value& reply) {
  std::string line = member_text(reply, "status");
  // The order of the names is the order in the line. An absent member adds nothing, not even its
  // separator: status "ERROR" with only detail "x" gives "ERROR: x".
  for (const char* name : {"message", "msg", "detail"})
    if (const std::string part = member_text(reply, name); !part.empty()) line += ": " + part;
  return line + "\n";
}

// Scalars as "name: value" lines; an object of objects (the outstations) as a table whose
// columns are the members of its first row.
std::string view_members(const Value& params) {
  std::string out;
  for (const auto& m : params.GetObject()) {
    const std::string name(m.name.GetString(), m.name.GetStringLength());
    if (!m.value.IsObject()) {
      out += name + ": " + text_of(m.value) + "\n";
      continue;
    }
    const auto& rows = m.value;
    // The first member decides for the whole object: unless its value is an object too, there are
    // no columns to take and the value is printed on one line.
    if (rows.MemberCount() == 0 || !rows.MemberBegin()->value.IsObject()) {
      out += name + ": " + (rows.MemberCount() == 0 ? std::string("none") : text_of(rows)) + "\n";
      continue;
    }
    std::vector<std::string> header;
    // Columns come from the first row alone, so a member found only in later rows is not shown.
    for (const auto& column : rows.MemberBegin()->value.GetObject()) header.emplace_back(column.name.GetString());
    TextTable table(header);
    for (const auto& row : rows.GetObject()) {
      std::vector<std::string> cells;
      cells.reserve(header.size());
      // Cells are looked up by column name, so rows may hold their members in different orders and
      // still line up; a member that a row lacks leaves an empty cell.
      for (const std::string& column : header)
        cells.push_back(row.value.IsObject() ? member_text(row.value, column.c_str()) : text_of(row.value));
      table.add(std::move(cells));
    }
    out += table.render();
  }
  return out;
}

// Flattens kind -> index -> entry into one table row per point, skipping groups and entries that
// are not objects. Success is fixed at true because view_reply has already turned away a reply
// with an error status.
ReplyView view_read(const Value& params) {
  TextTable table({"KIND", "INDEX", "VALUE", "FLAGS", "PRESENT"});
  for (const auto& group : params.GetObject()) {
    if (!group.value.IsObject()) continue;
    for (const auto& point : group.value.GetObject()) {
      if (!point.value.IsObject()) continue;
      table.add({group.name.GetString(), point.name.GetString(), member_text(point.value, "value"),
                 member_text(point.value, "flags"), member_text(point.value, "present")});
    }
  }
  return {true, table.render()};
}

// A point was commanded well when its entry says SUCCESS under "state" (binary) or "status"
// (analog) and carries no message; "Point not written" and refused commands are failures.
ReplyView view_write(const Value& params) {
  ReplyView view{true, ""};
  const auto points = params.FindMember("points");
  // Without a "points" object there is nothing to confirm the commands, so this counts as a
  // failure even when the reply's status was SUCCESS.
  if (points == params.MemberEnd() || !points->value.IsObject()) return {false, "the reply names no points\n"};
  TextTable table({"KIND", "INDEX", "RESULT", "MESSAGE", "DETAIL"});
  for (const auto& group : points->value.GetObject()) {
    if (!group.value.IsObject()) continue;
    for (const auto& point : group.value.GetObject()) {
      const Value& entry = point.value;
      // Both parts are needed: an entry with "state": "SUCCESS" and a "message" is still a failed
      // command.
      const bool ok = entry.IsObject() && (is_success_text(entry, "state") || is_success_text(entry, "status")) &&
                      !entry.HasMember("message");
      // One failed point makes the whole write a failure for good, but the loop goes on so that
      // the table lists the remaining points too.
      view.success = view.success && ok;
      if (!entry.IsObject()) {
        table.add({group.name.GetString(), point.name.GetString(), "not commanded", "", ""});
        continue;
      }
      // "state" wins when an entry has both members; with neither, the result cell stays empty.
      const std::string result = entry.HasMember("state") ? member_text(entry, "state") : member_text(entry, "status");
      table.add({group.name.GetString(), point.name.GetString(), result, member_text(entry, "message"),
                 member_text(entry, "detail")});
    }
  }
  view.text = table.render();
  return view;
}

}  // namespace

// Parses the reply, judges it by its top-level "status", then picks the layout by subcommand. The
// checks run from general to specific: not JSON, raw, error, no params, and only then the views
// that rely on `params` being an object.
ReplyView view_reply(Subcommand subcommand, const std::string& reply) {
  rapidjson::Document doc;
  doc.Parse<PARSE_FLAGS>(reply.data(), reply.size());
  if (doc.HasParseError() || !doc.IsObject()) return {false, "the agent's reply is not a JSON object: " + reply + "\n"};

  // Looked at through a const view: iterators of one kind on both sides of each comparison.
  const rapidjson::Value& root = doc;
  const auto status = root.FindMember("status");
  // A reply without a status is not taken as an error; a status that is anything but the string
  // SUCCESS is.
  const bool error = status != root.MemberEnd() && !is_success_text(doc, "status");
  ReplyView view{!error, ""};
  // Comes before the error branch so that a raw request shows the complete reply even when it
  // failed; `success` still follows the status.
  if (subcommand == Subcommand::RAW) {
    view.text = reply + "\n";
    return view;
  }
  if (error) {
    view.text = error_line(doc);
    return view;
  }
  const auto params = root.FindMember("params");
  if (params == root.MemberEnd() || !params->value.IsObject()) {
    view.text = status != root.MemberEnd() ? member_text(doc, "status") + "\n" : reply + "\n";
    return view;
  }
  if (subcommand == Subcommand::READ) return view_read(params->value);
  // view_write replaces the verdict reached so far: a reply with status SUCCESS can still fail
  // here because of a single point.
  if (subcommand == Subcommand::WRITE) return view_write(params->value);
  view.text = view_members(params->value);
  return view;
}

}  // namespace client
