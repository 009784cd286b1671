// SPDX-License-Identifier: Apache-2.0
#pragma once
// The builders the command table names: each turns one subcommand's words into its request.
#include "command_table.h"

namespace client {

Built build_status(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_health(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_add(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_configure(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_describe(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_delete(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_scan(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_read(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_write(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_timesync(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_freeze(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_restart(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_events(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_stop(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_files(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_raw(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_attributes(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_poll(const std::vector<std::string>& args, int64_t oid, Requests& out);
Built build_assign_class(const std::vector<std::string>& args, int64_t oid, Requests& out);

}  // namespace client
