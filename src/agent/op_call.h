// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the dispatcher hands an operation, once it has checked the members the operation's row
// takes (agent/op_table.h).
#include <cstdint>
#include <optional>

#include "agent/op_context.h"
#include "agent/op_table.h"
#include "agent/result.h"
#include "server/json.h"
#include "server/request.h"
#include "server/task.h"

struct OpCall {
  Op op;
  OpContext& ctx;
  // The registered outstation the request's "oid" names, and its master: set whenever the
  // operation takes an "oid" and one was named. The master may be deleted by another request while
  // the operation waits: after a wait, look it up again by `oid`.
  std::optional<int64_t> oid;
  Master* master = nullptr;
  // The request's "params" object, taken out of the request; empty when it sent none (or one the
  // operation passes over).
  json::Object params;
  Request& request;

  const OpRow& row() const { return op_row(op); }
  // An error reply with the operation's failure message.
  Reply failed(std::string_view detail) const { return Reply::error(row().failed, detail); }
  template <Fault E>
  Reply failed(const E& fault) const {
    return failed(std::string_view(fault.detail));
  }
};
