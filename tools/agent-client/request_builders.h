// SPDX-License-Identifier: Apache-2.0
#pragma once
// The builders the command table names: each turns one subcommand's words into its request.
#include "command_table.h"

namespace client {

Built build_status(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_health(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_add(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_configure(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_describe(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_delete(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_scan(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_read(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_write(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_timesync(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_freeze(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_restart(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_events(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_stop(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_files(std::vector<std::string> args, int64_t oid, Requests& out);
Built build_raw(std::vector<std::string> args, int64_t oid, Requests& out);

}  // namespace client
