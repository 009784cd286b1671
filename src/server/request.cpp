#include "server/request.h"

Request::Request(Connection* conn, std::string_view text) : conn(conn) {
  auto parsed = json::parse(text);
  if (auto* value = std::get_if<json::Value>(&parsed)) {
    req = std::move(*value);
    return;
  }
  resp = json::Object{{"status", "ERROR"},
                      {"msg", "Error parsing request"},
                      {"detail", std::get<json::ParseError>(parsed).detail}};
}

void Request::error(std::string_view msg, std::string_view detail) {
  json::Object reply{{"status", "ERROR"}};
  if (!msg.empty()) reply.append("message", msg);
  if (!detail.empty()) reply.append("detail", detail);
  resp = std::move(reply);
}

void Request::success() { resp = json::Object{{"status", "SUCCESS"}}; }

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
    json::write(json::Object{{"status", "ERROR"}, {"message", "Internal error: no response"}}, out);
    return;
  }
  json::write(*resp, out);
}
