// SPDX-License-Identifier: Apache-2.0
#pragma once
// The frame bytes of the control protocol, shared by the agent and its clients. The operation
// names are those of the operation table (agent/op_table.h).
#include <string_view>

namespace api {

// Fixes the bytes and words that the two sides of the control protocol have to agree on. A frame
// is one payload between STX and ETX; JSON text may not hold these control bytes unescaped, so
// they can mark its ends. The OP_ constants are the operation names as text, so changing a value
// changes the protocol, while renaming a constant does not.
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
// The same two bytes as views, for code that works on strings; each must stay equal to its char
// above.
constexpr std::string_view STXB{"\x02", 1};
constexpr std::string_view ETXB{"\x03", 1};

}  // namespace api
