// SPDX-License-Identifier: Apache-2.0
#include "server/request.h"

Request::Request(std::string_view text, json::Object room) {
  // The usual flat request goes straight into place.
  if (json::read_flat(text, room)) {
    req.emplace(std::move(room));
    return;
  }
  // A failed flat read may leave some members in `room`, so it is dropped and the text is read
  // again from its start; calling parse() here would only repeat the flat attempt.
  auto parsed = json::read_general(text);
  if (auto* value = std::get_if<json::Value>(&parsed)) {
    req = std::move(*value);
    return;
  }
  // The reply is set here, before any operation runs, and `req` is not assigned. Its key is "msg"
  // where Reply::error() writes "message", so swapping one for the other changes the bytes clients
  // compare.
  json::Raw reply;
  json::ObjectWriter(reply.text)
      .member("status", "ERROR")
      .member("msg", "Error parsing request")
      .member("detail", std::get<json::ParseError>(parsed).detail)
      .close();
  resp = std::move(reply);
}

void Request::error(std::string_view msg, std::string_view detail) { set(Reply::error(msg, detail)); }

void Request::success() { set(Reply::success()); }

void Request::success(json::Value params) { set(Reply::success(std::move(params))); }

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
    // Appended unescaped, just as json::write() would do for a Raw, so the text must already be
    // complete JSON.
    out += raw->text;
    return;
  }
  json::write(*resp, out);
}
