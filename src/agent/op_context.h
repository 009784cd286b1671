// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every operation works over: the registered outstations (which build their masters), the
// fixed waits, the clock of ages, how the agent is stopped, and the event records with their
// subscriptions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "agent/event_push.h"
#include "agent/files_dir.h"
#include "agent/outstations.h"
#include "dnp3/dialin_listeners.h"
#include "monitor/control_metrics.h"
#include "records/event_records.h"
#include "server/json.h"
#include "server/waits.h"

struct OpContext {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Outstations& outstations;
  Waits& waits;
  const Clock& clock;
  // Ends the control loop at the top of its next pass ("stop", a stop signal).
  std::function<void()> stop;
  EventRecords& records;
  EventPush& push;
  // The -listen listeners outstations dial in to (set by the agent).
  DialInListeners* dialin = nullptr;
  // -files-dir: the folder file_read and file_write use on the agent's side; null without it.
  std::shared_ptr<const FilesDir> files_dir = nullptr;
  // Where commanded points are counted by what became of them; none in harnesses without metrics.
  ControlMetrics* metrics = nullptr;
};
