// SPDX-License-Identifier: Apache-2.0
#pragma once
// Maps operation names to their handlers: exact, case-sensitive names.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/op_context.h"
#include "server/request.h"
#include "server/task.h"

class Dispatcher {
 public:
  using Handler = Task (*)(OpContext&, Request&);

  void add(std::string_view op, Handler handler) { handlers.emplace_back(std::string(op), handler); }

  // The handler of `op`, or null when no operation has that name.
  Handler find(std::string_view op) const {
    for (const auto& [name, handler] : handlers) {
      if (name == op) return handler;
    }
    return nullptr;
  }

 private:
  // A handful of names: a linear search is as quick as any map.
  std::vector<std::pair<std::string, Handler>> handlers;
};
