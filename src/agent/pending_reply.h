// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reply an operation that visits many groups and points has decided on so far: each group or
// point decides anew and the last decision stands. It is set on the request once, at the end.
#include <string>
#include <utility>

#include "server/reply.h"

class PendingReply {
 public:
  void success() { kind = SUCCESS; }
  // A command the outstation answered with a refusal: a success reply all the same, counted apart.
  void refusal() { refused = true; }
  void error(std::string msg, std::string why) {
    kind = ERROR;
    message = std::move(msg);
    detail = std::move(why);
  }

  // A success carries `params`; nothing decided is answered as a request left without a reply.
  Reply reply(json::Value params) const {
    if (kind == SUCCESS) {
      Reply made = Reply::success(std::move(params));
      if (refused) made.refused();
      return made;
    }
    if (kind == ERROR) return Reply::error(message, detail);
    return Reply::error("Internal error: no response");
  }

 private:
  enum Kind { NONE, SUCCESS, ERROR };
  Kind kind = NONE;
  bool refused = false;
  std::string message;
  std::string detail;
};
