// SPDX-License-Identifier: Apache-2.0
#pragma once
// The common front of "read" and "write": the "points" object of their params.
#include "agent/op_call.h"
#include "agent/request_members.h"
#include "server/reply.h"

// The "points" object of the call's params, or null when there is none.
inline json::Object* points_of(OpCall& call) {
  json::Value* points = call.params.find("points");
  return points && points->is_object() ? &points->as_object() : nullptr;
}
