// SPDX-License-Identifier: Apache-2.0
#pragma once
// The common front of "read" and "write": the registered outstation and the "points" object.
#include <variant>

#include "agent/op_context.h"
#include "agent/request_members.h"
#include "server/reply.h"
#include "server/request.h"

struct PointsRequest {
  int64_t oid;
  json::Value& params;
  json::Object& points;
};

// The error reply with message `failed` ("Read Failed", "Write Failed") when one is missing.
inline std::variant<PointsRequest, Reply> points_request(const OpContext& ctx, Request& request, const char* failed) {
  const auto oid = ctx.registered_oid(request.req->find("oid"));
  if (!oid) return Reply::error(failed, NOT_CONNECTED);
  json::Value* params = request.req->find("params");
  if (!params || !params->is_object()) return Reply::error(failed, NO_PARAMS);
  json::Value* points = params->find("points");
  if (!points || !points->is_object()) return Reply::error(failed, NO_POINTS);
  return PointsRequest{*oid, *params, points->as_object()};
}
