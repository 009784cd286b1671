// SPDX-License-Identifier: Apache-2.0
#pragma once
// A request member that must be one of a few words.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/json.h"

// Sets `field` to what the word `v` stands for; `fault` when `v` is not one of `words`.
template <class E, size_t N>
std::optional<std::string> word_choice(const json::Value& v, const std::array<std::pair<std::string_view, E>, N>& words,
                                       E& field, std::optional<std::string> fault) {
  if (v.is_string()) {
    for (const auto& [word, value] : words) {
      if (v.as_string() != word) continue;
      field = value;
      return std::nullopt;
    }
  }
  return fault;
}
