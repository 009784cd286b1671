// SPDX-License-Identifier: Apache-2.0
#pragma once
// The registry as the monitoring endpoint sees it: an immutable listing the control thread publishes
// on every change and any thread reads, so that a reader never waits on the control thread and the
// control thread waits on a reader only for a pointer copy.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dnp3/outstation_health.h"
#include "dnp3/outstation_master.h"

struct OutstationView {
  int64_t oid = 0;
  MasterAddress address;
  HealthSource health;
  std::optional<std::string> name = {};  // the "name" of its config, for people
};

// In oid order.
using RegistryView = std::vector<std::shared_ptr<const OutstationView>>;

class RegistryFeed {
 public:
  // The listing as last published; never null.
  std::shared_ptr<const RegistryView> current() const;

  // Control thread only: each publishes a new listing with one change, or, while a Batch lives,
  // changes the listing its end publishes.
  void put(std::shared_ptr<const OutstationView> entry);
  void erase(int64_t oid);
  void clear();

  // Many changes published as one listing (a restore of thousands of outstations would otherwise
  // copy the growing listing once per outstation).
  class Batch {
   public:
    explicit Batch(RegistryFeed& feed) : feed_(feed) { feed_.pending_ = *feed_.current(); }
    ~Batch() { feed_.publish(std::move(*std::exchange(feed_.pending_, std::nullopt))); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    RegistryFeed& feed_;
  };

 private:
  void publish(RegistryView next);

  mutable std::mutex lock;
  std::shared_ptr<const RegistryView> view = std::make_shared<const RegistryView>();
  std::optional<RegistryView> pending_;  // while a Batch lives
};
