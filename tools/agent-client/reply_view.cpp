// SPDX-License-Identifier: Apache-2.0
#include "reply_view.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>

#include "text_table.h"
#include "utc_text.h"

namespace client {
namespace {

using Value = rapidjson::Value;

// A value of the reply read twice: `text` with every number as the text the agent wrote (30.0 is
// not shown as 30, 1e+16 not as 1e16), `typed` to tell those numbers from texts.
struct Node {
  const Value& text;
  const Value& typed;

  std::optional<Node> member(const char* name) const {
    if (!text.IsObject() || !typed.IsObject()) return std::nullopt;
    const auto t = text.FindMember(name);
    const auto y = typed.FindMember(name);
    if (t == text.MemberEnd() || y == typed.MemberEnd()) return std::nullopt;
    return Node{t->value, y->value};
  }
};

void write_json(Node n, rapidjson::Writer<rapidjson::StringBuffer>& w) {
  if (n.typed.IsNumber() && n.text.IsString()) {
    w.RawValue(n.text.GetString(), n.text.GetStringLength(), rapidjson::kNumberType);
  } else if (n.text.IsObject() && n.typed.IsObject()) {
    w.StartObject();
    auto typed = n.typed.MemberBegin();
    for (const auto& m : n.text.GetObject()) {
      w.Key(m.name.GetString(), m.name.GetStringLength());
      write_json({m.value, (typed++)->value}, w);
    }
    w.EndObject();
  } else if (n.text.IsArray() && n.typed.IsArray()) {
    w.StartArray();
    for (rapidjson::SizeType i = 0; i < n.text.Size(); ++i) write_json({n.text[i], n.typed[i]}, w);
    w.EndArray();
  } else {
    n.text.Accept(w);
  }
}

std::string text_of(Node n) {
  if (n.text.IsNull()) return "-";
  if (n.text.IsBool()) return n.text.GetBool() ? "true" : "false";
  if (n.text.IsString()) return std::string(n.text.GetString(), n.text.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  write_json(n, w);
  return buffer.GetString();
}

std::string member_text(Node object, const char* name) {
  const auto m = object.member(name);
  return m ? text_of(*m) : "";
}

// The match is exact and case-sensitive; a missing member or one that is not a string counts as no
// success.
bool is_success_text(const Value& object, const char* name) {
  const auto m = object.FindMember(name);
  return m != object.MemberEnd() && m->value.IsString() && std::string_view(m->value.GetString()) == "SUCCESS";
}

// "ERROR: Read Failed: The specified outstation is not connected"; a parse error names its
// message "msg".
std::string error_line(Node reply) {
  std::string line = member_text(reply, "status");
  for (const char* name : {"message", "msg", "detail"})
    if (const std::string part = member_text(reply, name); !part.empty()) line += ": " + part;
  return line + "\n";
}

// Scalars as "name: value" lines; an object of objects (the outstations) as a table whose
// columns are the members of its first row, with the outstation's name after "oid" when `names`
// has any.
std::string view_members(Node params, const OutstationNames& names) {
  std::string out;
  auto typed = params.typed.MemberBegin();
  for (const auto& m : params.text.GetObject()) {
    const Node value{m.value, (typed++)->value};
    const std::string name(m.name.GetString(), m.name.GetStringLength());
    if (!m.value.IsObject()) {
      out += name + ": " + text_of(value) + "\n";
      continue;
    }
    const auto& rows = m.value;
    if (rows.MemberCount() == 0 || !rows.MemberBegin()->value.IsObject()) {
      out += name + ": " + (rows.MemberCount() == 0 ? std::string("none") : text_of(value)) + "\n";
      continue;
    }
    std::vector<std::string> columns;
    for (const auto& column : rows.MemberBegin()->value.GetObject()) columns.emplace_back(column.name.GetString());
    const bool named = !names.empty() && !columns.empty() && columns.front() == "oid";
    std::vector<std::string> header = columns;
    if (named) header.insert(header.begin() + 1, "name");
    TextTable table(header);
    auto typed_row = value.typed.MemberBegin();
    for (const auto& row : rows.GetObject()) {
      const Node cells_of{row.value, (typed_row++)->value};
      std::vector<std::string> cells;
      cells.reserve(header.size());
      for (const std::string& column : columns)
        cells.push_back(row.value.IsObject() ? member_text(cells_of, column.c_str()) : text_of(cells_of));
      if (named) {
        const auto found = names.find(cells.front());
        cells.insert(cells.begin() + 1, found == names.end() || found->second.empty() ? "-" : found->second);
      }
      table.add(std::move(cells));
    }
    out += table.render();
  }
  return out;
}

// The time that came with a value (ms since the Unix epoch) in UTC; "-" when none came.
std::string time_text(Node point) {
  const auto time = point.member("time");
  if (!time || !time->typed.IsUint64()) return "-";
  return utc_text(time->typed.GetUint64());
}

ReplyView view_read(Node params) {
  // An extended read gives each value's time: a column of its own.
  bool timed = false;
  for (const auto& group : params.text.GetObject())
    if (group.value.IsObject())
      for (const auto& point : group.value.GetObject())
        timed = timed || (point.value.IsObject() && point.value.HasMember("time"));
  std::vector<std::string> header = {"KIND", "INDEX", "VALUE", "FLAGS", "PRESENT"};
  if (timed) header.emplace_back("TIME");
  TextTable table(header);
  auto typed_group = params.typed.MemberBegin();
  for (const auto& group : params.text.GetObject()) {
    const Node points{group.value, (typed_group++)->value};
    if (!group.value.IsObject()) continue;
    auto typed_point = points.typed.MemberBegin();
    for (const auto& point : group.value.GetObject()) {
      const Node entry{point.value, (typed_point++)->value};
      if (!point.value.IsObject()) continue;
      std::vector<std::string> row = {group.name.GetString(), point.name.GetString(), member_text(entry, "value"),
                                      member_text(entry, "flags"), member_text(entry, "present")};
      if (timed) row.push_back(time_text(entry));
      table.add(std::move(row));
    }
  }
  return {true, table.render()};
}

// Calls `visit(kind, index, entry)` for each point of a write's or operate's "points", its text
// and typed forms side by side; groups that are not objects are passed over.
template <class Visit>
void for_each_point(const Node& points, Visit visit) {
  auto typed_group = points.typed.MemberBegin();
  for (const auto& group : points.text.GetObject()) {
    const Node group_node{group.value, (typed_group++)->value};
    if (!group.value.IsObject()) continue;
    auto typed_point = group_node.typed.MemberBegin();
    for (const auto& point : group.value.GetObject()) {
      visit(group.name.GetString(), point.name.GetString(), Node{point.value, (typed_point++)->value});
    }
  }
}

// A point was commanded well when its entry says SUCCESS under "state" (binary) or "status"
// (analog) and carries no message; "Point not written" and refused commands are failures.
ReplyView view_write(Node params) {
  ReplyView view{true, ""};
  const auto points = params.member("points");
  if (!points || !points->text.IsObject()) return {false, "the reply names no points\n"};
  TextTable table({"KIND", "INDEX", "RESULT", "MESSAGE", "DETAIL"});
  for_each_point(*points, [&](const char* kind, const char* index, const Node& entry) {
    const bool ok = entry.text.IsObject() &&
                    (is_success_text(entry.text, "state") || is_success_text(entry.text, "status")) &&
                    !entry.text.HasMember("message");
    view.success = view.success && ok;
    if (!entry.text.IsObject()) {
      table.add({kind, index, "not commanded", "", std::string()});
      return;
    }
    const std::string result =
        entry.text.HasMember("state") ? member_text(entry, "state") : member_text(entry, "status");
    table.add({kind, index, result, member_text(entry, "message"), member_text(entry, "detail")});
  });
  view.text = table.render();
  return view;
}

// One row per point of an "operate"; a success only when every point's result is SUCCESS. The
// error reply of an operate that did not carry out every point carries the same entries.
ReplyView view_operate(Node params) {
  ReplyView view{true, ""};
  const auto points = params.member("points");
  if (!points || !points->text.IsObject()) return {false, "the reply names no points\n"};
  TextTable table({"KIND", "INDEX", "RESULT", "STATE", "STATUS", "MS", "DETAIL"});
  for_each_point(*points, [&](const char* kind, const char* index, const Node& entry) {
    if (!entry.text.IsObject()) {
      view.success = false;
      table.add({kind, index, "", "", "", "", ""});
      return;
    }
    view.success = view.success && member_text(entry, "result") == "SUCCESS";
    table.add({kind, index, member_text(entry, "result"), member_text(entry, "state"), member_text(entry, "status"),
               member_text(entry, "ms"), member_text(entry, "detail")});
  });
  view.text = table.render();
  return view;
}

}  // namespace

ReplyView view_reply(Subcommand subcommand, const std::string& reply, const OutstationNames& names) {
  rapidjson::Document text;
  text.Parse<rapidjson::kParseNumbersAsStringsFlag>(reply.data(), reply.size());
  rapidjson::Document typed;
  typed.Parse(reply.data(), reply.size());
  if (text.HasParseError() || typed.HasParseError() || !text.IsObject())
    return {false, "the agent's reply is not a JSON object: " + reply + "\n"};
  const Node root{text, typed};

  const bool has_status = text.HasMember("status");
  const bool error = has_status && !is_success_text(text, "status");
  ReplyView view{!error, ""};
  if (subcommand == Subcommand::RAW) {
    view.text = reply + "\n";
    return view;
  }
  if (error) {
    view.text = error_line(root);
    const auto params = root.member("params");
    if (subcommand == Subcommand::OPERATE && params && params->text.IsObject()) view.text += view_operate(*params).text;
    return view;
  }
  const auto params = root.member("params");
  if (!params || !params->text.IsObject()) {
    view.text = has_status ? member_text(root, "status") + "\n" : reply + "\n";
    return view;
  }
  if (subcommand == Subcommand::READ) return view_read(*params);
  if (subcommand == Subcommand::WRITE) return view_write(*params);
  if (subcommand == Subcommand::OPERATE) return view_operate(*params);
  view.text = view_members(*params, names);
  return view;
}

}  // namespace client
