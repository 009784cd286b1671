// SPDX-License-Identifier: Apache-2.0
#pragma once
// The open-file limit against the registry: each outstation holds one socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Files the agent holds besides one socket per outstation: standard streams, the control listener
// and its clients, the state file and its lock, the event loops' own descriptors.
inline constexpr size_t RESERVED_FILES = 64;

// Raises the soft limit on open files to the hard limit; returns the soft limit as it then stands.
uint64_t raise_open_file_limit();
// The soft limit on open files (UINT64_MAX when unlimited or unknown).
uint64_t open_file_limit();
// The console line when `limit` is below what `outstations` need, else nothing.
std::optional<std::string> open_file_shortfall(uint64_t limit, size_t outstations);
