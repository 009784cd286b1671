// SPDX-License-Identifier: Apache-2.0
// files ls|info|get|put|rm OID ...: the file operations' requests.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "request_builders.h"

namespace client {

namespace {

// The password of --user comes from here, never from the command line (which others may see).
constexpr const char* PASSWORD_VARIABLE = "DNP3_FILE_PASSWORD";

const char* const USAGE =
    "files takes ls|info|rm OID PATH, get OID PATH [LOCAL] [--to NAME], or put OID FROM PATH [--append], "
    "each with [--user USER]";

struct Action {
  std::string_view word;
  const char* op;
  size_t words;  // after OID: PATH, or FROM PATH, or PATH [LOCAL]
};
constexpr Action ACTIONS[] = {
    {"ls", "file_list", 1},  {"info", "file_info", 1}, {"rm", "file_delete", 1},
    {"get", "file_read", 1}, {"put", "file_write", 2},
};

Built fail(std::string why) { return {"", std::move(why)}; }

}  // namespace

Built build_files(const std::vector<std::string>& args, int64_t, Requests& out) {
  if (args.size() < 2) return fail(USAGE);
  const Action* action = nullptr;
  for (const auto& a : ACTIONS)
    if (a.word == args[0]) action = &a;
  if (!action) return fail(USAGE);
  char* end = nullptr;
  const long long oid = std::strtoll(args[1].c_str(), &end, 10);
  if (end == args[1].c_str() || *end != '\0' || oid < 0) return fail("files: not an OID: '" + args[1] + "'");
  std::vector<std::string> words;
  std::string user, to;
  bool append = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else if (args[i] == "--to" && action->word == "get" && i + 1 < args.size()) {
      to = args[++i];
    } else if (args[i] == "--append" && action->word == "put") {
      append = true;
    } else if (args[i].starts_with("--")) {
      return fail(USAGE);
    } else {
      words.push_back(args[i]);
    }
  }
  const bool local_name = action->word == "get" && words.size() == 2 && to.empty();
  if (words.size() != action->words && !local_name) return fail(USAGE);

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("op");
  w.String(action->op);
  w.Key("oid");
  w.Int64(oid);
  w.Key("params");
  w.StartObject();
  w.Key("path");
  // put's PATH follows its FROM; get's may be followed by LOCAL.
  w.String((action->word == "put" ? words[1] : words[0]).c_str());
  if (action->word == "put") {
    w.Key("from");
    w.String(words[0].c_str());
    w.Key("mode");
    w.String(append ? "append" : "write");
  }
  if (!to.empty()) {
    w.Key("to");
    w.String(to.c_str());
  }
  if (!user.empty()) {
    const char* password = std::getenv(PASSWORD_VARIABLE);
    w.Key("user");
    w.String(user.c_str());
    w.Key("password");
    w.String(password ? password : "");
  }
  w.EndObject();
  w.EndObject();

  out.oid = oid;
  out.file.transfer = action->word == "get" || action->word == "put";
  if (action->word == "get" && to.empty()) {
    // Without --to the data comes back in base64 and is saved here.
    const std::string& path = words[0];
    const auto slash = path.find_last_of('/');
    out.file.save_to = local_name ? words[1] : path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (out.file.save_to.empty()) return fail("files get: give the LOCAL name to save " + path + " as");
  }
  return {buffer.GetString(), ""};
}

}  // namespace client
