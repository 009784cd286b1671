#pragma once
// Maps operation names to their handlers: exact, case-sensitive names.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/request.h"

class Dispatcher {
 public:
  using Handler = std::function<void(Request&)>;

  void add(std::string_view op, Handler handler) { handlers.emplace_back(std::string(op), std::move(handler)); }

  // The handler of `op`, or null when no operation has that name.
  const Handler* find(std::string_view op) const {
    for (const auto& [name, handler] : handlers) {
      if (name == op) return &handler;
    }
    return nullptr;
  }

 private:
  // A handful of names: a linear search is as quick as any map.
  std::vector<std::pair<std::string, Handler>> handlers;
};
