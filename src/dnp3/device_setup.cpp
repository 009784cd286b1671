// SPDX-License-Identifier: Apache-2.0
#include "dnp3/device_setup.h"

#include "console/console.h"

namespace {
// Sends an outstation's class assignments and attribute read through its master at link-up, and
// the assignments again when the restart bit goes from clear to set. Both triggers copy the
// settings under the lock, release it, and only then call the master; a successful read comes back
// through keep(), which replaces the stored attributes.
constexpr uint8_t IIN1_RESTART = 0x80;
}  // namespace

std::shared_ptr<DeviceSetup> make_device_setup() {
  auto setup = std::make_shared<DeviceSetup>();
  // The read callback reaches this object through self_; left unset, every result would be
  // dropped. Being weak, it does not keep the object alive.
  setup->self_ = setup;
  return setup;
}

void DeviceSetup::configure(bool read_attributes, std::vector<dnp3::ClassAssignment> assignments) {
  std::lock_guard guard(lock_);
  read_attributes_ = read_attributes;
  assignments_ = std::move(assignments);
}

void DeviceSetup::attach(std::weak_ptr<dnp3::IMaster> master) {
  std::lock_guard guard(lock_);
  master_ = std::move(master);
}

void DeviceSetup::on_open() {
  std::unique_lock guard(lock_);
  restart_seen_ = true;
  auto master = master_.lock();
  if (!master) return;
  const bool read = read_attributes_;
  auto assignments = assignments_;
  // Released before the requests: keep() takes this same non-recursive mutex, so a callback run
  // from inside the call would deadlock.
  guard.unlock();
  if (read) {
    master->ReadAttributes(dnp3::AttributeQuery{}, [weak = self_](const dnp3::AttributeReadResult& r) {
      if (auto self = weak.lock()) self->keep(r);
    });
  }
  if (!assignments.empty()) assign(*master, std::move(assignments));
}

void DeviceSetup::on_iin(const dnp3::IINField& iin) {
  std::unique_lock guard(lock_);
  const bool restarted = (iin.LSB & IIN1_RESTART) != 0;
  // After a link-up, LSB values 0x80, 0x80, 0x00, 0x80 give a rise only at the fourth.
  const bool rose = restarted && !restart_seen_;
  restart_seen_ = restarted;
  auto master = master_.lock();
  if (!rose || !master || assignments_.empty()) return;
  auto assignments = assignments_;
  guard.unlock();
  assign(*master, std::move(assignments));
}

void DeviceSetup::assign(dnp3::IMaster& master, std::vector<dnp3::ClassAssignment> assignments) {
  master.AssignClass(std::move(assignments), [](const dnp3::ObjectRequestResult& r) {
    if (r.summary != dnp3::TaskCompletion::SUCCESS)
      console::debug(std::string("Class assignment failed: ") + dnp3::TaskCompletionToString(r.summary),
                     console::Severity::WARN);
  });
}

void DeviceSetup::keep(const dnp3::AttributeReadResult& result) {
  // A failed read leaves the earlier attributes and their time in place.
  if (result.result.summary != dnp3::TaskCompletion::SUCCESS) return;
  std::lock_guard guard(lock_);
  last_ = Attributes{result.attributes, std::chrono::system_clock::now()};
}

std::optional<DeviceSetup::Attributes> DeviceSetup::last_attributes() const {
  std::lock_guard guard(lock_);
  return last_;
}
