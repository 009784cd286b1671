// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operations of the control protocol, in one table: the dispatcher routes by it, the control
// metrics label by it, and the control client names operations from it. A new operation is a new
// Op and a new row here, and its handler in agent/operations.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/operations.h"
#include "agent/role.h"

enum class Op : uint8_t {
  ADD,
  STOP,
  DELETE,
  READ,
  WRITE,
  SCAN,
  STATUS,
  HEALTH,
  TIMESYNC,
  FREEZE,
  RESTART,
  CONFIGURE,
  DESCRIBE,
  EVENTS,
  SUBSCRIBE,
  UNSUBSCRIBE,
  FILE_LIST,
  FILE_INFO,
  FILE_READ,
  FILE_WRITE,
  FILE_DELETE,
  ATTRIBUTES,
  POLL,
  ASSIGN_CLASS,
};

// How an operation takes one member of its request. An "oid" fits when it names a registered
// outstation, "params" when it is an object. The dispatcher answers a member that does not fit
// with the operation's failure message and never calls the handler.
enum class Takes : uint8_t {
  NOTHING,   // not read
  IF_FITS,   // used when it fits, passed over otherwise
  OPTIONAL,  // absent, null, or one that fits
  REQUIRED,  // one that fits
};

using OpHandler = Task (*)(OpCall);

struct OpRow {
  Op op;
  std::string_view name;  // the request's "op", exact and case-sensitive
  OpHandler handler;
  std::string_view failed;  // the "message" of its error replies
  Takes oid = Takes::NOTHING;
  Takes params = Takes::NOTHING;
  // "params" is checked before "oid" (a scan takes its params before the registry is consulted).
  bool params_first = false;
  // It changes the registry, a setting or an outstation, or ends the agent.
  bool mutating = false;
  // The role a client needs to ask for it.
  Role permission = Role::VIEWER;
};

// One row per Op, in the order of the enum.
inline constexpr std::array OPERATIONS = {
    OpRow{.op = Op::ADD,
          .name = "add",
          .handler = op_add,
          .failed = "Add Failed",
          .params = Takes::REQUIRED,
          .mutating = true},
    OpRow{.op = Op::STOP, .name = "stop", .handler = op_stop, .failed = "Stop Failed", .mutating = true},
    OpRow{.op = Op::DELETE,
          .name = "delete",
          .handler = op_delete,
          .failed = "Delete Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::IF_FITS,
          .mutating = true},
    OpRow{.op = Op::READ,
          .name = "read",
          .handler = op_read,
          .failed = "Read Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED},
    OpRow{.op = Op::WRITE,
          .name = "write",
          .handler = op_write,
          .failed = "Write Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true},
    OpRow{.op = Op::SCAN,
          .name = "scan",
          .handler = op_scan,
          .failed = "Scan Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .params_first = true},
    OpRow{.op = Op::STATUS, .name = "status", .handler = op_status, .failed = "Status Failed"},
    OpRow{.op = Op::HEALTH, .name = "health", .handler = op_health, .failed = "Health Failed", .oid = Takes::OPTIONAL},
    OpRow{.op = Op::TIMESYNC,
          .name = "timesync",
          .handler = op_timesync,
          .failed = "Timesync Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::OPTIONAL,
          .mutating = true},
    OpRow{.op = Op::FREEZE,
          .name = "freeze",
          .handler = op_freeze,
          .failed = "Freeze Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::OPTIONAL,
          .mutating = true},
    OpRow{.op = Op::RESTART,
          .name = "restart",
          .handler = op_restart,
          .failed = "Restart Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::OPTIONAL,
          .mutating = true},
    OpRow{.op = Op::CONFIGURE,
          .name = "configure",
          .handler = op_configure,
          .failed = "Configure Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true},
    OpRow{.op = Op::DESCRIBE,
          .name = "describe",
          .handler = op_describe,
          .failed = "Describe Failed",
          .oid = Takes::REQUIRED},
    OpRow{.op = Op::EVENTS,
          .name = "events",
          .handler = op_events,
          .failed = "Events Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::OPTIONAL},
    OpRow{.op = Op::SUBSCRIBE,
          .name = "subscribe",
          .handler = op_subscribe,
          .failed = "Subscribe Failed",
          .params = Takes::REQUIRED},
    OpRow{.op = Op::UNSUBSCRIBE, .name = "unsubscribe", .handler = op_unsubscribe, .failed = "Unsubscribe Failed"},
    // Reading a relay's files is an engineering view of it; changing them is engineering.
    OpRow{.op = Op::FILE_LIST,
          .name = "file_list",
          .handler = op_file_list,
          .failed = "File List Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .permission = Role::OPERATOR},
    OpRow{.op = Op::FILE_INFO,
          .name = "file_info",
          .handler = op_file_info,
          .failed = "File Info Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .permission = Role::OPERATOR},
    OpRow{.op = Op::FILE_READ,
          .name = "file_read",
          .handler = op_file_read,
          .failed = "File Read Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .permission = Role::OPERATOR},
    OpRow{.op = Op::FILE_WRITE,
          .name = "file_write",
          .handler = op_file_write,
          .failed = "File Write Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true,
          .permission = Role::ENGINEER},
    OpRow{.op = Op::FILE_DELETE,
          .name = "file_delete",
          .handler = op_file_delete,
          .failed = "File Delete Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true,
          .permission = Role::ENGINEER},
    OpRow{.op = Op::ATTRIBUTES,
          .name = "attributes",
          .handler = op_attributes,
          .failed = "Attributes Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::OPTIONAL},
    // A poll of events takes them from the outstation (it confirms them): an operator's act.
    OpRow{.op = Op::POLL,
          .name = "poll",
          .handler = op_poll,
          .failed = "Poll Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true,
          .permission = Role::OPERATOR},
    // Changes which points report events: the device's configuration.
    OpRow{.op = Op::ASSIGN_CLASS,
          .name = "assign_class",
          .handler = op_assign_class,
          .failed = "Assign Class Failed",
          .oid = Takes::REQUIRED,
          .params = Takes::REQUIRED,
          .mutating = true,
          .permission = Role::ENGINEER},
};

inline constexpr size_t OP_COUNT = OPERATIONS.size();

namespace op_table_detail {
constexpr bool rows_in_enum_order() {
  for (size_t i = 0; i < OP_COUNT; ++i) {
    if (static_cast<size_t>(OPERATIONS[i].op) != i) return false;
  }
  return true;
}
constexpr bool names_unique() {
  for (size_t i = 0; i < OP_COUNT; ++i) {
    if (OPERATIONS[i].name.empty() || OPERATIONS[i].failed.empty()) return false;
    for (size_t j = i + 1; j < OP_COUNT; ++j) {
      if (OPERATIONS[i].name == OPERATIONS[j].name) return false;
    }
  }
  return true;
}
}  // namespace op_table_detail
static_assert(op_table_detail::rows_in_enum_order(), "one row per Op, in the order of the enum");
static_assert(op_table_detail::names_unique(), "every operation has a name of its own and a failure message");

constexpr const OpRow& op_row(Op op) { return OPERATIONS[static_cast<size_t>(op)]; }

// The row named `name`, or null.
constexpr const OpRow* find_op(std::string_view name) {
  for (const OpRow& row : OPERATIONS) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The table without its handler column, made when compiling: a program that reads the table but
// does not link the handlers (the control client) reads this one, never OPERATIONS itself.
inline constexpr std::array<OpRow, OP_COUNT> OPERATION_FACTS = [] {
  std::array<OpRow, OP_COUNT> rows = OPERATIONS;
  for (OpRow& row : rows) row.handler = nullptr;
  return rows;
}();

constexpr std::string_view op_name(Op op) { return OPERATION_FACTS[static_cast<size_t>(op)].name; }
