// SPDX-License-Identifier: Apache-2.0
#pragma once
// Rows of text in aligned columns, two spaces apart, the first row as the header.
#include <string>
#include <vector>

namespace client {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  size_t body_rows() const { return rows_.size() - 1; }
  std::string render() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace client
