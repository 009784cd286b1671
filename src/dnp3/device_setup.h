// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the agent asks of an outstation by itself: at each link-up its device attributes (when
// "read_attributes") and its class assignments ("assign_class"), and the assignments again after
// each restart it reports (IIN1.7 rising); and the last attributes read, for "describe". The
// settings are set on the main thread, the master's notifications arrive on the worker thread: one
// lock guards both.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dnp3stack/master.h"

class DeviceSetup {
 public:
  struct Attributes {
    std::vector<dnp3::DeviceAttribute> values;
    std::chrono::system_clock::time_point read_at;
  };

  void configure(bool read_attributes, std::vector<dnp3::ClassAssignment> assignments);
  // The master the requests go to; held weakly, since the master holds this.
  void attach(std::weak_ptr<dnp3::IMaster> master);

  // From the master's application (worker thread).
  void on_open();
  void on_iin(const dnp3::IINField& iin);

  // A successful read's attributes, from any read.
  void keep(const dnp3::AttributeReadResult& result);
  std::optional<Attributes> last_attributes() const;

 private:
  void assign(dnp3::IMaster& master, std::vector<dnp3::ClassAssignment> assignments);

  mutable std::mutex lock_;
  bool read_attributes_ = false;
  std::vector<dnp3::ClassAssignment> assignments_;
  std::weak_ptr<dnp3::IMaster> master_;
  // The restart bit as the last response had it: assignments go again when it rises. Set at
  // link-up, whose assignments cover the restart the first response reports.
  bool restart_seen_ = true;
  std::optional<Attributes> last_;
  std::weak_ptr<DeviceSetup> self_;

  friend std::shared_ptr<DeviceSetup> make_device_setup();
};

std::shared_ptr<DeviceSetup> make_device_setup();
