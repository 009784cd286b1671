// SPDX-License-Identifier: Apache-2.0
#pragma once
// One control request: the payload as received, its parsed JSON value and the reply set for it.
#include <optional>
#include <string>
#include <string_view>

#include "server/json.h"
#include "server/push_target.h"
#include "server/reply.h"

class Request {
 public:
  // Parses `text`; on failure `req` stays empty and `resp` holds the parse-error reply. A flat
  // request is read into `room`, an empty object whose storage the caller kept from an earlier one.
  Request(std::string_view text, json::Object room = {});

  // Replaces the reply by {"status": "ERROR"} with "message" and "detail" when they are not empty.
  void error(std::string_view msg = {}, std::string_view detail = {});
  // Replaces the reply by {"status": "SUCCESS"}, or by {"params": params} for a non-empty object.
  void success();
  void success(json::Value params);
  void set(Reply reply) {
    status = reply.status();
    resp = std::move(reply).take();
  }
  // The status of the reply set; none set is answered as an error.
  ReplyStatus reply_status() const { return resp ? status : ReplyStatus::ERROR; }

  // The reply as JSON text in the reply form; "Internal error: no response" when none was set.
  std::string reply_text() const;
  // The same, appended to `out`.
  void write_reply(std::string& out) const;

  // An empty text with the room of an earlier reply, for a handler that writes its reply as text.
  std::string take_reply_room() {
    std::string room = std::move(reply_room);
    room.clear();
    return room;
  }

  std::optional<json::Value> req;
  std::optional<json::Value> resp;
  ReplyStatus status = ReplyStatus::ERROR;  // of resp
  std::string reply_room;                   // see take_reply_room()
  // The connection it came on, for operations that push to it later (null in harnesses).
  PushTarget* client = nullptr;
};
