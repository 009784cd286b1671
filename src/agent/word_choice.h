// SPDX-License-Identifier: Apache-2.0
#pragma once
// A request member that must be one of a few words.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "server/json.h"

// What the word `v` stands for, when it is one of `words`.
template <class E, size_t N>
std::optional<E> word_choice(const json::Value& v, const std::array<std::pair<std::string_view, E>, N>& words) {
  if (v.is_string()) {
    for (const auto& [word, value] : words) {
      if (v.as_string() == word) return value;
    }
  }
  return std::nullopt;
}
