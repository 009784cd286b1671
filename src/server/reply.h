// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every operation returns: the reply envelope of one request, as it will be written.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "server/json.h"

// Whether a reply is the error form, or a success that tells of a command the outstation refused
// (NOT_SUPPORTED, LOCAL, ...); what the metrics count it as.
enum class ReplyStatus : uint8_t { SUCCESS, ERROR, REFUSED };
inline constexpr size_t REPLY_STATUSES = 3;

// "success", "error", "refused": the metrics' result label.
std::string_view reply_status_label(ReplyStatus status);

class Reply {
 public:
  // {"status": "ERROR"} with "message" and "detail" when they are not empty.
  static Reply error(std::string_view msg = {}, std::string_view detail = {});
  // {"status": "SUCCESS"}.
  static Reply success();
  // {"params": params}, or {"status": "SUCCESS"} for anything but a non-empty object.
  static Reply success(json::Value params);
  // A whole reply already written as text.
  static Reply text(json::Raw written, ReplyStatus status) { return Reply(json::Value(std::move(written)), status); }
  // A whole envelope of an operation's own form.
  static Reply envelope(json::Object envelope, ReplyStatus status) {
    return Reply(json::Value(std::move(envelope)), status);
  }

  ReplyStatus status() const { return status_; }
  // A success form that tells of a refusal keeps its bytes and counts as REFUSED.
  Reply& refused() {
    if (status_ == ReplyStatus::SUCCESS) status_ = ReplyStatus::REFUSED;
    return *this;
  }
  json::Value& envelope() { return envelope_; }
  json::Value take() && { return std::move(envelope_); }

 private:
  Reply(json::Value envelope, ReplyStatus status) : envelope_(std::move(envelope)), status_(status) {}
  json::Value envelope_;
  ReplyStatus status_;
};
