#pragma once
// The reply an operation that visits many groups and points has decided on so far: each group or
// point decides anew and the last decision stands. It is set on the request once, at the end.
#include <string>
#include <utility>

#include "server/request.h"

class PendingReply {
 public:
  void success() { kind = SUCCESS; }
  void error(std::string msg, std::string why) {
    kind = ERROR;
    message = std::move(msg);
    detail = std::move(why);
  }

  // A success carries `params`; when nothing was decided the request is left without a reply.
  void apply(Request& request, json::Value params) const {
    if (kind == SUCCESS) request.success(std::move(params));
    if (kind == ERROR) request.error(message, detail);
  }

 private:
  enum Kind { NONE, SUCCESS, ERROR };
  Kind kind = NONE;
  std::string message;
  std::string detail;
};
