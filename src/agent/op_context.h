// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every operation works over: the registry, the fixed waits, the clock of ages, the DNP3
// manager new masters are built on, how the agent is stopped, and the event records with their
// subscriptions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "agent/event_push.h"
#include "agent/registry.h"
#include "dnp3/durable_events.h"
#include "dnp3/event_store.h"
#include "dnp3/soe.h"
#include "dnp3stack/manager.h"
#include "server/json.h"
#include "server/waits.h"

struct OpContext {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Registry& registry;
  Waits& waits;
  const Clock& clock;
  dnp3::DNP3Manager& manager;
  // Ends the control loop at the top of its next pass ("stop", a stop signal).
  std::function<void()> stop;
  const std::shared_ptr<EventStore>& events;
  EventPush& push;
  // The durable event records (-events FILE), or null.
  const std::shared_ptr<DurableEvents>& durable;

  // The registered identifier a request's "oid" selects (a number equal to it), if any.
  std::optional<int64_t> registered_oid(const json::Value* oid) const;
  // Opens the event run of `oid` (numbered after what the durable records hold of it) and names
  // where its master's records go.
  EventSink event_sink(int64_t oid) const;
  // Deletes the event records of `oid`, durable ones too.
  void close_events(int64_t oid) const;
};
