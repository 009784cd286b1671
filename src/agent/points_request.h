#pragma once
// The common front of "read" and "write": the registered outstation and the "points" object.
#include <optional>

#include "agent/agent.h"
#include "agent/request_members.h"

struct PointsRequest {
  int64_t oid;
  json::Value& params;
  json::Object& points;
};

// On failure sets the error reply with message `failed` ("Read Failed", "Write Failed").
inline std::optional<PointsRequest> points_request(const Agent& agent, Request& request, const char* failed) {
  const auto oid = agent.registered_oid(request.req->find("oid"));
  if (!oid) {
    request.error(failed, NOT_CONNECTED);
    return std::nullopt;
  }
  json::Value* params = request.req->find("params");
  if (!params || !params->is_object()) {
    request.error(failed, NO_PARAMS);
    return std::nullopt;
  }
  json::Value* points = params->find("points");
  if (!points || !points->is_object()) {
    request.error(failed, NO_POINTS);
    return std::nullopt;
  }
  return PointsRequest{*oid, *params, points->as_object()};
}
