// SPDX-License-Identifier: Apache-2.0
#pragma once
// A hand-made collection of values, as the stack hands one object header's values to a handler.
#include <initializer_list>
#include <vector>

#include "dnp3stack/measurements.h"

template <class T>
class FakeCollection final : public dnp3::ICollection<T> {
 public:
  FakeCollection(std::initializer_list<T> items) : items(items) {}
  size_t Count() const override { return items.size(); }
  void Foreach(dnp3::IVisitor<T>& visitor) const override {
    for (const auto& item : items) visitor.OnValue(item);
  }
  std::vector<T> items;
};

template <class M>
dnp3::Indexed<M> at(uint16_t index, M value) {
  return dnp3::Indexed<M>{value, index};
}
