#pragma once
// Logs the master stack's notifications; the agent acts on none of them.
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
};
