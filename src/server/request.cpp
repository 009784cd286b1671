#include "server/request.h"

Request::Request(Connection* conn, std::string_view text, json::Object room) : conn(conn) {
  // The usual flat request goes straight into place.
  if (json::read_flat(text, room)) {
    req.emplace(std::move(room));
    return;
  }
  auto parsed = json::read_general(text);
  if (auto* value = std::get_if<json::Value>(&parsed)) {
    req = std::move(*value);
    return;
  }
  json::Raw reply;
  json::ObjectWriter(reply.text)
      .member("status", "ERROR")
      .member("msg", "Error parsing request")
      .member("detail", std::get<json::ParseError>(parsed).detail)
      .close();
  resp = std::move(reply);
}

// Room for an error reply's own text beside its message and detail.
constexpr size_t SHORT_REPLY_SIZE = 64;

// The short replies are written as text at once: most requests get one, and a node per member
// costs more than the text.
void Request::error(std::string_view msg, std::string_view detail) {
  json::Raw reply;
  reply.text.reserve(SHORT_REPLY_SIZE + msg.size() + detail.size());
  json::ObjectWriter writer(reply.text);
  writer.member("status", "ERROR");
  if (!msg.empty()) json::write_string(msg, writer.key("message"));
  if (!detail.empty()) json::write_string(detail, writer.key("detail"));
  writer.close();
  resp = std::move(reply);
}

void Request::success() { resp = json::Raw{R"({"status": "SUCCESS"})"}; }

void Request::success(json::Value params) {
  if (params.is_object() && !params.as_object().empty()) {
    json::Object reply;
    reply.append("params", std::move(params));
    resp = std::move(reply);
  } else {
    success();
  }
}

std::string Request::reply_text() const {
  std::string out;
  write_reply(out);
  return out;
}

void Request::write_reply(std::string& out) const {
  if (!resp) {
    out += R"({"status": "ERROR", "message": "Internal error: no response"})";
    return;
  }
  // Most replies are text already.
  if (const auto* raw = std::get_if<json::Raw>(&resp->v)) {
    out += raw->text;
    return;
  }
  json::write(*resp, out);
}
