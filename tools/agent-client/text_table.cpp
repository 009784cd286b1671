// SPDX-License-Identifier: Apache-2.0
#include "text_table.h"

#include <algorithm>

namespace client {

// Goes over the rows twice: once for each column's widest cell, then to pad. With widest cell 3, a
// cell of 1 gets 3 - 1 + 2 = 4 blanks. Widths count bytes, and rows may differ in length.
std::string TextTable::render() const {
  std::vector<size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows_) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
    }
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);  // empty last cells leave no trailing blanks
    out += line + "\n";
  }
  return out;
}

}  // namespace client
