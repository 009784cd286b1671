#include "dnp3/outstation_master.h"

#include <cxxabi.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "console/console.h"
#include "dnp3/app_channel_listener.h"

namespace {

uint16_t checked_u16(std::optional<int64_t> value, const char* name) {
  if (!value || *value < 0 || *value > UINT16_MAX) {
    throw std::invalid_argument(std::string(name) + " must be an integer from 0 to 65535");
  }
  return static_cast<uint16_t>(*value);
}

std::string class_name(const dnp3::IChannelListener* listener) {
  if (!listener) return "null";
  const char* mangled = typeid(*listener).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? plain.get() : mangled;
}

}  // namespace

Master::Master(dnp3::DNP3Manager& manager, const std::optional<std::string>& ipaddr, std::optional<int64_t> ipport,
               std::optional<int64_t> outstation_addr, std::optional<int64_t> master_addr,
               std::shared_ptr<dnp3::IChannelListener> listener,
               std::shared_ptr<dnp3::IMasterApplication> master_application, const Wait& wait, double scan_phase)
    : tables(std::make_shared<PointTables>()), manager(&manager) {
  console::debug("Creating DNP3 channel 1, a TCP client.");
  retry = dnp3::ChannelRetry::Default();
  this->listener = std::move(listener);
  state_listener = std::dynamic_pointer_cast<AppChannelListener>(this->listener);
  console::line(class_name(this->listener.get()));

  if (!ipaddr) throw std::invalid_argument("ipaddr must be a text");
  address.ipaddr = *ipaddr;
  address.ipport = checked_u16(ipport, "ipport");
  const uint32_t filters = console::detailed() ? FILTERS : QUIET_FILTERS;
  channel = manager.AddTCPClient("tcpclient", filters, retry, address.ipaddr, LOCAL, address.ipport, this->listener);
  if (!channel) throw std::runtime_error("the DNP3 manager refused the channel");

  try {
    console::debug("Configuring the DNP3 stack.");
    stack_config.master.responseTimeout = dnp3::TimeDuration::Seconds(2);
    address.outstation_addr = checked_u16(outstation_addr, "outstation_addr");
    stack_config.link.RemoteAddr = address.outstation_addr;
    address.master_addr = checked_u16(master_addr, "master_addr");
    stack_config.link.LocalAddr = address.master_addr;

    console::debug("Adding the master to the channel.");
    soe_handler = std::make_shared<SOEHandler>(tables);
    this->master_application = std::move(master_application);
    master = channel->AddMaster("master", soe_handler, this->master_application, stack_config);
    if (!master) throw std::runtime_error("the channel refused the master");

    console::debug("Configuring some scans (periodic reads).");
    const auto first_run = [scan_phase](std::chrono::milliseconds period) {
      return dnp3::TimeDuration::Milliseconds(static_cast<int64_t>(std::clamp(scan_phase, 0.0, 1.0) * period.count()));
    };
    slow_scan =
        master->AddClassScan(dnp3::ClassField::AllClasses(), dnp3::TimeDuration::Milliseconds(SLOW_SCAN.count()),
                             first_run(SLOW_SCAN), dnp3::TaskConfig::Default());
    fast_scan = master->AddClassScan(dnp3::ClassField(dnp3::ClassField::CLASS_1),
                                     dnp3::TimeDuration::Milliseconds(FAST_SCAN.count()), first_run(FAST_SCAN),
                                     dnp3::TaskConfig::Default());

    console::debug(
        "Enabling the master. At this point, traffic will start to flow between the Master and Outstations.");
    master->Enable();
  } catch (...) {
    // Nothing could reach this channel once the build has failed, so stop it dialling.
    channel->Shutdown();
    throw;
  }
  wait(std::chrono::seconds(5));
}

Master::Master(std::shared_ptr<dnp3::IMaster> master, MasterAddress address,
               std::shared_ptr<dnp3::IMasterScan> slow_scan, std::shared_ptr<dnp3::IMasterScan> fast_scan)
    : tables(std::make_shared<PointTables>()),
      address(std::move(address)),
      master(std::move(master)),
      slow_scan(std::move(slow_scan)),
      fast_scan(std::move(fast_scan)) {}

namespace {

template <class V>
std::optional<uint8_t> flags_of(const PointTable<V>& table, uint16_t index) {
  const auto* record = table.find(index);
  return record ? record->flags : std::nullopt;
}

}  // namespace

bool Master::output_online(bool binary, uint16_t index) const {
  std::lock_guard<std::mutex> guard(tables->lock);
  return is_online(binary ? flags_of(tables->binary_output_status, index)
                          : flags_of(tables->analog_output_status, index));
}

void Master::scan_slow() { slow_scan->Demand(); }

void Master::scan_fast() { fast_scan->Demand(); }

void Master::scan_all() { master->ScanAllObjects(dnp3::GroupVariationID(2, 1), dnp3::TaskConfig::Default()); }

OutstationHealth Master::health(std::chrono::steady_clock::time_point now) const {
  const dnp3::ChannelState state = state_listener ? state_listener->last_state() : dnp3::ChannelState::CLOSED;
  return OutstationHealth::of(dnp3::ChannelStateToString(state),
                              master ? master->GetStatistics() : dnp3::MasterStatistics{}, now);
}

HealthSource Master::health_source() const {
  return HealthSource(state_listener, master ? master->GetStatisticsReader() : dnp3::IMaster::StatisticsReader{});
}

void Master::disable() { master->Disable(); }

void Master::shutdown() {
  if (channel) {
    channel->Shutdown();
  } else {
    master->Shutdown();
  }
}

void Master::sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }
