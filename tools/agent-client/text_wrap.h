// SPDX-License-Identifier: Apache-2.0
#pragma once
#include <string>
#include <string_view>

namespace client {

// `text` as lines of at most `width` columns (a longer word stands alone), each indented by
// `indent` spaces and ended by a newline.
std::string wrap_text(std::string_view text, size_t indent, size_t width);

}  // namespace client
