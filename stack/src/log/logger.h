// SPDX-License-Identifier: Apache-2.0
#pragma once
// A named source of log lines with its own filter: the channel or master id the lines carry.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dnp3stack/log.h"

namespace dnp3 {

class Logger {
 public:
  Logger() = default;
  Logger(std::shared_ptr<ILogHandler> handler, LogName name, uint32_t filters)
      : handler_(std::move(handler)), id_(std::move(name.id)), tag_(std::move(name.tag)), filters_(filters) {}

  bool enabled(uint32_t flag) const { return handler_ && (filters_ & flag) != 0; }
  void log(uint32_t flag, std::string_view message, std::string_view location = {}) const;

  uint32_t filters() const { return filters_; }
  void set_filters(uint32_t filters) { filters_ = filters; }
  const std::string& id() const { return id_; }
  const std::string& tag() const { return tag_; }
  const std::shared_ptr<ILogHandler>& handler() const { return handler_; }

 private:
  std::shared_ptr<ILogHandler> handler_;
  std::string id_;
  std::string tag_;
  uint32_t filters_ = 0;
};

// "0A 00 FF": bytes as upper-case hex pairs separated by spaces.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace dnp3
