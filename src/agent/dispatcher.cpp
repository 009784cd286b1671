// SPDX-License-Identifier: Apache-2.0
#include "agent/dispatcher.h"

#include "agent/op_call.h"
#include "agent/request_members.h"

namespace {

// Why a member the operation takes does not fit (see Takes), or null when it does.
const char* oid_refusal(Takes takes, const json::Value* given, bool registered) {
  if (registered || takes == Takes::NOTHING || takes == Takes::IF_FITS) return nullptr;
  if (takes == Takes::OPTIONAL && (!given || given->is_null())) return nullptr;
  return NOT_CONNECTED;
}

const char* params_refusal(Takes takes, const json::Value* given) {
  if ((given && given->is_object()) || takes == Takes::NOTHING || takes == Takes::IF_FITS) return nullptr;
  if (takes == Takes::OPTIONAL) return given && !given->is_null() ? PARAMS_NOT_OBJECT : nullptr;
  return NO_PARAMS;
}

}  // namespace

Task dispatch(const OpRow& row, OpContext& ctx, std::optional<int64_t> oid, Master* master, Request& request) {
  json::Object& members = request.req->as_object();
  json::Value* params = members.find("params");
  const char* bad_oid = oid_refusal(row.oid, members.find("oid"), oid.has_value());
  const char* bad_params = params_refusal(row.params, params);
  const char* refusal = row.params_first ? (bad_params ? bad_params : bad_oid) : (bad_oid ? bad_oid : bad_params);
  if (refusal) return Reply::error(row.failed, refusal);
  OpCall call{row.op, ctx, std::nullopt, nullptr, {}, request};
  if (row.oid != Takes::NOTHING) {
    call.oid = oid;
    call.master = master;
  }
  // Taken out of the request: the operation answers with its own object.
  if (row.params != Takes::NOTHING && params && params->is_object()) call.params = std::move(params->as_object());
  return row.handler(std::move(call));
}
