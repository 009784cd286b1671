// SPDX-License-Identifier: Apache-2.0
#pragma once
// Constants of the control protocol, shared by the agent and its clients.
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

constexpr std::string_view OP_READ = "read";
constexpr std::string_view OP_WRITE = "write";
constexpr std::string_view OP_STATUS = "status";
constexpr std::string_view OP_ADD = "add";
constexpr std::string_view OP_SCAN = "scan";
// The text is the full word "delete", unlike the constant's shorter name.
constexpr std::string_view OP_DEL = "delete";
constexpr std::string_view OP_STOP = "stop";
constexpr std::string_view OP_HEALTH = "health";
constexpr std::string_view OP_TIMESYNC = "timesync";
constexpr std::string_view OP_FREEZE = "freeze";
constexpr std::string_view OP_RESTART = "restart";
constexpr std::string_view OP_CONFIGURE = "configure";
constexpr std::string_view OP_DESCRIBE = "describe";
constexpr std::string_view OP_EVENTS = "events";
constexpr std::string_view OP_SUBSCRIBE = "subscribe";
constexpr std::string_view OP_UNSUBSCRIBE = "unsubscribe";

}  // namespace api
