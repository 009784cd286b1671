// SPDX-License-Identifier: Apache-2.0
#pragma once
// Logs the master stack's notifications and keeps the text of the last failure for "describe".
#include <mutex>
#include <optional>
#include <string>

#include "console/console.h"
#include "dnp3/device_setup.h"
#include "dnp3stack/master.h"

class MasterApplication final : public dnp3::IMasterApplication {
 public:
  // The master never assigns event classes at start-up.
  bool AssignClassDuringStartup() override;
  void OnClose() override;
  void OnOpen() override;
  void OnReceiveIIN(const dnp3::IINField& iin) override;
  void OnTaskComplete(const dnp3::TaskInfo& info) override;
  void OnTaskStart(dnp3::MasterTaskType type, dnp3::TaskId id) override;
  void OnKeepAliveFailure() override;

  // The last failed task or keep-alive, as text ("STARTUP_INTEGRITY_POLL: FAILURE_RESPONSE_TIMEOUT").
  std::optional<std::string> last_error() const;

  // The outstation its lines concern; set before the master exists.
  std::shared_ptr<const console::Source> log_source;
  // Hears of each link-up and IIN; set before the master exists.
  std::shared_ptr<DeviceSetup> setup;

 private:
  void record(std::string failure);

  mutable std::mutex lock;
  std::optional<std::string> failure;
};
