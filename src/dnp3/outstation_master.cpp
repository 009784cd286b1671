// SPDX-License-Identifier: Apache-2.0
#include "dnp3/outstation_master.h"

#include <cxxabi.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

namespace {

// Builds and runs one outstation's link: it opens the channel, adds the master, starts the
// periodic scans and enables traffic, in that order. Later calls retune the running stack, demand
// reads, report state or shut it down. The point tables and the comm-lost switch are shared with
// the channel listener's handler, which marks the points when the channel leaves OPEN. Settings
// are applied by comparing them with the stored config, so that must match what the stack runs
// with. Several members may be null, depending on how the object was built, and the reporting
// methods allow for that.
std::string class_name(const dnp3::IChannelListener* listener) {
  if (!listener) return "null";
  // Dereferencing gives the object's actual class, not the interface; on a null pointer typeid
  // would throw, hence the check above.
  const char* mangled = typeid(*listener).name();
  int status = 0;
  // The demangled text is allocated with malloc, so it is released with free. If demangling fails,
  // the mangled name is returned.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? plain.get() : mangled;
}

dnp3::TimeDuration ms(int64_t count) { return dnp3::TimeDuration::Milliseconds(count); }

// When enabled, the classes are those a default-constructed MasterParams carries.
dnp3::ClassField unsolicited_classes(bool enabled) {
  return enabled ? dnp3::MasterParams().unsolClassMask : dnp3::ClassField::None();
}

void mark_when_lost(PointTables& tables, const std::atomic<bool>& mark, dnp3::ChannelState state) {
  // Each state other than OPEN counts as lost, OPENING included. The switch is read at each
  // change, so reconfigure() can flip it without replacing the handler.
  if (state == dnp3::ChannelState::OPEN || !mark.load()) return;
  std::lock_guard<std::mutex> guard(tables.lock);
  tables.mark_comm_lost();
}

}  // namespace

void Master::announce_channel(const dnp3::IChannelListener* listener) {
  console::debug("Creating DNP3 channel 1, a TCP client.", console::Severity::INFO);
  console::line(class_name(listener));
}

void Master::announce_stack() { console::debug("Configuring the DNP3 stack."); }

Master::Master(dnp3::DNP3Manager& manager, const MasterAddress& address, const OutstationConfig& config,
               MasterParts parts)
    : tables(parts.tables ? std::move(parts.tables) : std::make_shared<PointTables>()),
      address(address),
      config(config),
      manager(&manager) {
  announce_channel(parts.listener.get());
  mark_comm_lost->store(config.mark_comm_lost);
  retry = dnp3::ChannelRetry::Default();
  retry.minOpenRetry = ms(config.reconnect_min_ms);
  retry.maxOpenRetry = ms(config.reconnect_max_ms);
  this->listener = std::move(parts.listener);
  state_listener = std::dynamic_pointer_cast<AppChannelListener>(this->listener);
  // Lines of this outstation, the stack's included, carry the source its builder was scoped to.
  source = console::current_source();
  const std::shared_ptr<const console::Source>& log_source = source;
  const std::string log_tag = log_source ? log_source->members : std::string();
  if (state_listener) {
    state_listener->log_source = log_source;
    // The tables and the switch, not the master: the listener may outlive it.
    state_listener->on_change = [tables = tables, mark = mark_comm_lost](dnp3::ChannelState state) {
      mark_when_lost(*tables, *mark, state);
    };
  }

  const uint32_t filters = console::detailed() ? FILTERS : QUIET_FILTERS;
  try {
    // A link shared by several outstations is no one outstation's: its own lines carry no tag.
    const ChannelChoice& c = address.channel;
    if (parts.channel) channel = std::move(parts.channel);
    else if (c.kind == ChannelKind::DIALIN)
      throw std::runtime_error("an outstation that dials in is built on its listener's channel");
    else if (c.kind == ChannelKind::SERIAL)
      channel = manager.AddSerial("serial", filters, retry, c.serial, this->listener);
    else if (c.kind == ChannelKind::TLS && c.shared)
      channel = manager.AddSharedTLSClient("tlsclient", filters, retry, address.ipaddr, LOCAL, address.ipport, c.tls,
                                           this->listener);
    else if (c.kind == ChannelKind::TLS)
      channel = manager.AddTLSClient({"tlsclient", log_tag}, filters, retry, address.ipaddr, LOCAL, address.ipport,
                                     c.tls, this->listener);
    else if (c.shared)
      channel = manager.AddSharedTCPClient("tcpclient", filters, retry, address.ipaddr, LOCAL, address.ipport,
                                           this->listener);
    else
      channel = manager.AddTCPClient({"tcpclient", log_tag}, filters, retry, address.ipaddr, LOCAL, address.ipport,
                                     this->listener);
  } catch (const std::invalid_argument& refused) {
    throw std::runtime_error(std::string("channel: ") + refused.what());
  }
  if (!channel) throw std::runtime_error("the DNP3 manager refused the channel");

  try {
    announce_stack();
    stack_config.master.responseTimeout = ms(config.response_timeout_ms);
    stack_config.master.timeSyncMode = config.time_sync;
    // Disabled at start-up either way; enabled after the integrity poll only when wanted.
    stack_config.master.unsolClassMask = unsolicited_classes(config.unsolicited);
    stack_config.link.KeepAliveTimeout = dnp3::TimeDuration::Seconds(config.keep_alive_s);
    stack_config.link.RemoteAddr = address.outstation_addr;
    stack_config.link.LocalAddr = address.master_addr;

    console::debug("Adding the master to the channel.");
    soe_handler = std::make_shared<SOEHandler>(tables, std::move(parts.events));
    soe_handler->log_source = log_source;
    this->master_application = std::move(parts.application);
    own_application = std::dynamic_pointer_cast<MasterApplication>(this->master_application);
    if (own_application) {
      own_application->log_source = log_source;
      own_application->setup = device_setup;
    }
    master = channel->AddMaster({"master", log_tag}, soe_handler, this->master_application, stack_config);
    if (!master) throw std::runtime_error("the channel refused the master");
    device_setup->configure(config.read_attributes, config.assign_class);
    device_setup->attach(master);

    console::debug("Configuring some scans (periodic reads).");
    start_scans(config, nullptr, parts.scan_phase);

    console::debug(
        "Enabling the master. At this point, traffic will start to flow between the Master and Outstations.");
    master->Enable();
  } catch (...) {
    // Nothing could reach this channel once the build has failed, so stop it dialling (a shared
    // one serves others: only this master goes).
    shutdown();
    throw;
  }
}

// Wraps a ready-made master and its scans, with no channel or listener: reconfigure() then skips
// the retry settings, and shutdown() goes to the master itself.
Master::Master(std::shared_ptr<dnp3::IMaster> master, MasterAddress address,
               std::shared_ptr<dnp3::IMasterScan> slow_scan, std::shared_ptr<dnp3::IMasterScan> fast_scan)
    : tables(std::make_shared<PointTables>()), address(std::move(address)), master(std::move(master)) {
  scans.all_classes = std::move(slow_scan);
  scans.class1 = std::move(fast_scan);
}

void Master::start_scans(const OutstationConfig& wanted, const OutstationConfig* running, double scan_phase) {
  // Delays a scan's first run by a fraction of its period, clamped to 0..1: a phase of 0.25 on a
  // 20 s period waits 5000 ms.
  const auto first_run = [scan_phase](int64_t period_ms) {
    return ms(static_cast<int64_t>(std::clamp(scan_phase, 0.0, 1.0) * static_cast<double>(period_ms)));
  };
  // Brings one scan in line with its wanted period. An unchanged period leaves the scan and its
  // timing alone; a changed one removes the old scan before adding the new; an absent one only
  // removes. Going from 20 s to 30 s therefore replaces the scan.
  const auto retime = [&](std::shared_ptr<dnp3::IMasterScan>& scan, std::optional<int64_t> OutstationConfig::*period,
                          uint8_t classes) {
    const std::optional<int64_t>& now = wanted.*period;
    if (running && running->*period == now) return;
    if (scan) scan->Remove();
    scan.reset();
    if (!now) return;
    const int64_t period_ms = *now * 1000;
    scan = master->AddClassScan(dnp3::ClassField(classes), ms(period_ms), first_run(period_ms),
                                dnp3::TaskConfig::Default());
  };
  retime(scans.all_classes, &OutstationConfig::all_classes_period_s, dnp3::ClassField::ALL_CLASSES);
  retime(scans.class1, &OutstationConfig::class1_period_s, dnp3::ClassField::CLASS_1);
  retime(scans.class2, &OutstationConfig::class2_period_s, dnp3::ClassField::CLASS_2);
  retime(scans.class3, &OutstationConfig::class3_period_s, dnp3::ClassField::CLASS_3);
}

void Master::reconfigure(const OutstationConfig& changed) {
  start_scans(changed, &config, 0);
  device_setup->configure(changed.read_attributes, changed.assign_class);
  dnp3::MasterChanges link;
  if (changed.response_timeout_ms != config.response_timeout_ms) link.responseTimeout = ms(changed.response_timeout_ms);
  if (changed.keep_alive_s != config.keep_alive_s) {
    link.keepAliveTimeout = dnp3::TimeDuration::Seconds(changed.keep_alive_s);
  }
  if (changed.time_sync != config.time_sync) link.timeSyncMode = changed.time_sync;
  if (changed.unsolicited != config.unsolicited) link.unsolClassMask = unsolicited_classes(changed.unsolicited);
  if (master && (link.responseTimeout || link.keepAliveTimeout || link.timeSyncMode || link.unsolClassMask)) {
    master->Reconfigure(link);
  }
  if (channel &&
      (changed.reconnect_min_ms != config.reconnect_min_ms || changed.reconnect_max_ms != config.reconnect_max_ms)) {
    retry.minOpenRetry = ms(changed.reconnect_min_ms);
    retry.maxOpenRetry = ms(changed.reconnect_max_ms);
    channel->SetRetry(retry);
  }
  config = changed;
  mark_comm_lost->store(changed.mark_comm_lost);
  const bool offline = !state_listener || state_listener->last_state() != dnp3::ChannelState::OPEN;
  if (changed.mark_comm_lost && offline && channel) channel_changed(dnp3::ChannelState::CLOSED);
}

void Master::channel_changed(dnp3::ChannelState state) { mark_when_lost(*tables, *mark_comm_lost, state); }

// Absent if the application is of another class, or if it has recorded no failure.
std::optional<std::string> Master::last_error() const {
  return own_application ? own_application->last_error() : std::nullopt;
}

// The time of the last report, or built_at as long as there is none.
std::chrono::steady_clock::time_point Master::channel_since() const {
  const auto changed = state_listener ? state_listener->changed_at() : std::nullopt;
  return changed.value_or(built_at);
}

namespace {

template <class V>
std::optional<uint8_t> flags_of(const PointTable<V>& table, uint16_t index) {
  // A missing point and a point without flags both come back as absent.
  const auto* record = table.find(index);
  return record ? record->flags : std::nullopt;
}

}  // namespace

bool Master::output_online(bool binary, uint16_t index) const {
  // Held over the lookup, since find() returns a pointer into the table; the flags are copied out
  // before it is released.
  std::lock_guard<std::mutex> guard(tables->lock);
  return is_online(binary ? flags_of(tables->binary_output_status, index)
                          : flags_of(tables->analog_output_status, index));
}

// Demands the periodic scan if one is set up, otherwise asks for a one-time read of the same
// classes, so it works without a configured period too.
void Master::scan_slow() {
  if (scans.all_classes) scans.all_classes->Demand();
  else master->ScanClasses(dnp3::ClassField::AllClasses(), dnp3::TaskConfig::Default());
}

void Master::scan_fast() {
  if (scans.class1) scans.class1->Demand();
  else master->ScanClasses(dnp3::ClassField(dnp3::ClassField::CLASS_1), dnp3::TaskConfig::Default());
}

// Asks for a single group and variation, 2/1, which in DNP3 is binary input events without time.
void Master::scan_all() { master->ScanAllObjects(dnp3::GroupVariationID(2, 1), dnp3::TaskConfig::Default()); }

OutstationHealth Master::health(std::chrono::steady_clock::time_point now) const { return health_source().health(now); }

std::optional<LastChannelError> Master::channel_error() const {
  return state_listener ? state_listener->last_error() : std::nullopt;
}

HealthSource Master::health_source() const {
  // Without a master the reader is empty, which HealthSource answers with default statistics.
  return HealthSource(state_listener, master ? master->GetStatisticsReader() : dnp3::IMaster::StatisticsReader{});
}

void Master::disable() { master->Disable(); }

void Master::shutdown() {
  // A master that takes its place may be filling the tables by the time this channel reports its end.
  mark_comm_lost->store(false);
  const ChannelChoice& c = address.channel;
  const bool shared =
      c.shared || c.kind == ChannelKind::SERIAL || (c.kind == ChannelKind::DIALIN && !c.dialin.line.empty());
  if (channel && !shared) {
    channel->Shutdown();
  } else if (master) {
    master->Shutdown();
  }
}
