// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every operation returns: the reply envelope of one request, as it will be written.
#include <string_view>
#include <utility>

#include "server/json.h"

class Reply {
 public:
  // {"status": "ERROR"} with "message" and "detail" when they are not empty.
  static Reply error(std::string_view msg = {}, std::string_view detail = {});
  // {"status": "SUCCESS"}.
  static Reply success();
  // {"params": params}, or {"status": "SUCCESS"} for anything but a non-empty object.
  static Reply success(json::Value params);
  // A whole reply already written as text.
  static Reply text(json::Raw written) { return Reply(json::Value(std::move(written))); }

  json::Value& envelope() { return envelope_; }
  json::Value take() && { return std::move(envelope_); }

 private:
  explicit Reply(json::Value envelope) : envelope_(std::move(envelope)) {}
  json::Value envelope_;
};
