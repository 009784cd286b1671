// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a step inside the agent fails: it returns a Result, the value or a typed error whose
// `detail` is the text its error reply gives. Exceptions are left for failures of start-up.
#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

// An error type: what went wrong, with the "detail" a reply gives for it.
template <class E>
concept Fault = requires(const E& e) {
  { e.detail } -> std::convertible_to<std::string_view>;
};

template <class T, Fault E>
using Result = tl::expected<T, E>;

template <Fault E>
tl::unexpected<E> failure(E fault) {
  return tl::unexpected<E>(std::move(fault));
}

// A request member that is not one of the forms the operation takes.
struct ParamFault {
  std::string_view member;  // its name ("method", "clear", ...)
  std::string detail;
};
