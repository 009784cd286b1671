// SPDX-License-Identifier: Apache-2.0
#include "server/reply.h"

// Room for an error reply's own text beside its message and detail.
constexpr size_t SHORT_REPLY_SIZE = 64;

// The short replies are written as text at once: most requests get one, and a node per member
// costs more than the text.
Reply Reply::error(std::string_view msg, std::string_view detail) {
  json::Raw reply;
  reply.text.reserve(SHORT_REPLY_SIZE + msg.size() + detail.size());
  json::ObjectWriter writer(reply.text);
  writer.member("status", "ERROR");
  if (!msg.empty()) json::write_string(msg, writer.key("message"));
  if (!detail.empty()) json::write_string(detail, writer.key("detail"));
  writer.close();
  return text(std::move(reply), ReplyStatus::ERROR);
}

std::string_view reply_status_label(ReplyStatus status) {
  switch (status) {
    case ReplyStatus::SUCCESS: return "success";
    case ReplyStatus::REFUSED: return "refused";
    default: return "error";
  }
}

Reply Reply::success() { return text(json::Raw{R"({"status": "SUCCESS"})"}, ReplyStatus::SUCCESS); }

Reply Reply::success(json::Value params) {
  if (params.is_object() && !params.as_object().empty()) {
    json::Object reply;
    reply.append("params", std::move(params));
    return Reply(json::Value(std::move(reply)), ReplyStatus::SUCCESS);
  }
  return success();
}
