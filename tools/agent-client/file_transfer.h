// SPDX-License-Identifier: Apache-2.0
#pragma once
// "files get" and "files put": the request, a progress bar on a terminal while the transfer runs,
// and for a get without --to the data of the reply saved as the local file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "control_link.h"
#include "event_follow.h"
#include "requests.h"

namespace client {

struct Progress {
  uint64_t bytes = 0;
  uint64_t size = 0;
};
// The "file_transfer" of a "health" reply, if it has one.
std::optional<Progress> transfer_progress(const std::string& health_reply);
// "[########............]  40%  4096/10240" (no percentage when the size is unknown).
std::string progress_bar(const Progress& p, size_t width = 30);
// Decodes `base64` into `path` (written under a temporary name, then renamed); an error text.
std::optional<std::string> save_base64(const std::string& base64, const std::string& path);

// The reply, once saved (`requests.file.save_to`), or nothing when the agent could not be reached;
// `progress` draws to standard error from "health" asked on a second connection meanwhile.
std::optional<std::string> run_file_transfer(ControlLink& link, const AgentAddress& agent, const Requests& requests,
                                             bool progress, std::chrono::milliseconds timeout);

}  // namespace client
