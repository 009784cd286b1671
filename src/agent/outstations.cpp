// SPDX-License-Identifier: Apache-2.0
#include "agent/outstations.h"

#include <cmath>
#include <span>
#include <stdexcept>

#include "agent/dialin_channel_open.h"
#include "agent/open_files.h"
#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

namespace {

// Outstations on one endpoint knock each other off only with channels of their own.
// Outstations that dial in share their listener's address and port, and are told apart by their
// link addresses: none of them is another's endpoint.
bool own_channel(const MasterAddress& a) {
  return a.channel.kind != ChannelKind::SERIAL && a.channel.kind != ChannelKind::DIALIN && !a.channel.shared;
}

std::string endpoint_key(const MasterAddress& a) {
  return std::string(a.channel.kind == ChannelKind::TLS ? "tls " : "tcp ") + a.endpoint();
}

std::shared_ptr<const OutstationView> view_of(int64_t oid, const Master& master) {
  return std::make_shared<const OutstationView>(
      OutstationView{oid, master.describe(), master.health_source(), master.settings().name});
}

}  // namespace

Outstations::Outstations(dnp3::DNP3Manager& manager, EventRecords& records,
                         const std::optional<std::string>& state_path)
    : manager_(manager), records_(records) {
  if (!state_path) return;
  file_ = std::make_unique<StateFile>(*state_path);
  last_oid_ = file_->loaded().next_oid - 1;
}

Outstations::~Outstations() { clear(); }

std::optional<int64_t> Outstations::find(const json::Value* oid) const {
  if (!oid) return std::nullopt;
  std::optional<int64_t> id = oid->get_int();
  // 1.0 is the number 1 as much as 1 is.
  if (oid->is_double() && std::abs(oid->as_double()) < 0x1p62 && std::trunc(oid->as_double()) == oid->as_double()) {
    id = static_cast<int64_t>(oid->as_double());
  }
  if (!id || !entries_.contains(*id)) return std::nullopt;
  return id;
}

const Outstation* Outstations::find(int64_t oid) const {
  const auto it = entries_.find(oid);
  return it == entries_.end() ? nullptr : &it->second;
}

Master* Outstations::master(int64_t oid) const {
  const Outstation* found = find(oid);
  return found ? found->master.get() : nullptr;
}

Master& Outstations::at(int64_t oid) const {
  const Outstation* found = find(oid);
  if (!found) throw std::out_of_range("outstation " + std::to_string(oid) + " is not registered");
  return *found->master;
}

Outstations::Built::Built(Outstations& owner, int64_t oid, Outstation outstation)
    : owner_(&owner), oid_(oid), outstation_(std::move(outstation)) {}

Outstations::Built::~Built() {
  if (!outstation_.master) return;
  outstation_.master->shutdown();
  owner_->records_.close(oid_);
}

std::unique_ptr<Master> Outstations::make_master(const MasterBuild& build, std::shared_ptr<OutstationRecords> records,
                                                 std::shared_ptr<PointTables> tables) {
  MasterAddress address = build.description.address;
  address.channel.tls.retryFileErrors = build.retry_file_errors;
  auto listener = std::make_shared<AppChannelListener>();
  if (own_channel(address)) {
    listener->endpoints = endpoints_;
    listener->endpoint_key = endpoint_key(address);
  }
  auto channel = build.channel;
  if (!channel && address.channel.kind == ChannelKind::DIALIN)
    channel = open_dialin_channel(dialin_, entries_, build.oid, address, listener);
  return std::make_unique<Master>(
      manager_, address, build.description.config,
      MasterParts{std::move(listener), std::make_shared<MasterApplication>(), build.scan_phase, std::move(records),
                  std::move(tables), std::move(channel)});
}

std::variant<Outstations::Built, std::string> Outstations::build(MasterBuild build) {
  // Its event records are taken under its oid from the start, the settling wait included.
  std::shared_ptr<OutstationRecords> records = records_.open(build.oid);
  try {
    std::unique_ptr<Master> master = make_master(build, records);
    return Built(*this, build.oid, Outstation{std::move(build.description), std::move(master), std::move(records)});
  } catch (const std::exception& failure) {
    records_.close(build.oid);
    return std::string(failure.what());
  }
}

std::optional<std::string> Outstations::add(Built built) {
  const int64_t oid = built.oid_;
  if (auto fault = write({Change::Kind::ADD, oid, &built.outstation_.description})) return fault;
  Outstation& entry = entries_.insert_or_assign(oid, std::move(built.outstation_)).first->second;
  publish(oid, entry);
  for (const int64_t other : same_endpoint_as(oid)) {
    console::line("WARN: outstation " + std::to_string(oid) + " uses the endpoint " +
                      entry.description.address.endpoint() + " of outstation " + std::to_string(other) +
                      ": their connections will knock each other off",
                  console::Severity::WARN);
  }
  // Said once, when the registry grows past the limit.
  const uint64_t limit = open_file_limit();
  if (entries_.size() + RESERVED_FILES == limit + 1) {
    console::line(*open_file_shortfall(limit, entries_.size()), console::Severity::WARN);
  }
  return std::nullopt;
}

std::optional<std::string> Outstations::remove(int64_t oid) {
  if (!entries_.contains(oid)) return std::nullopt;
  if (auto fault = write({Change::Kind::REMOVE, oid, nullptr})) return fault;
  const auto it = entries_.find(oid);
  // The entry held the master's only hold on its channel.
  it->second.master->disable();
  entries_.erase(it);
  published_->erase(oid);
  records_.close(oid);
  return std::nullopt;
}

std::optional<std::string> Outstations::reconfigure(int64_t oid, OutstationDescription changed) {
  const auto it = entries_.find(oid);
  if (it == entries_.end()) return std::nullopt;
  Outstation& entry = it->second;
  if (auto fault = write({Change::Kind::RECONFIGURE, oid, &changed})) return fault;
  if (same_endpoint(entry.description.address, changed.address)) {
    entry.master->reconfigure(changed.config);
  } else {
    std::shared_ptr<PointTables> tables = entry.master->point_tables();
    entry.master->shutdown();
    {
      std::lock_guard<std::mutex> guard(tables->lock);
      tables->mark_comm_lost();
    }
    const console::Scope scope(console::source_for(oid, changed.address.endpoint()));
    try {
      entry.master = make_master({oid, changed, 0, false, nullptr}, entry.records, tables);
    } catch (const std::exception& failure) {
      // Back to the endpoint it had, in the file too.
      std::string fault = std::string("the new endpoint is refused: ") + failure.what();
      try {
        entry.master = make_master({oid, entry.description, 0, true, nullptr}, entry.records, tables);
      } catch (const std::exception& again) {
        fault += std::string("; the old one is refused too: ") + again.what();
      }
      if (auto rewrite = write({Change::Kind::RECONFIGURE, oid, &entry.description})) fault += "; " + *rewrite;
      publish(oid, entry);
      return fault;
    }
  }
  entry.description = std::move(changed);
  publish(oid, entry);
  return std::nullopt;
}

void Outstations::restore() {
  if (!file_) return;
  const auto& listed = file_->loaded().outstations;
  // Built together, they would all poll in the same instant every period: each gets its own phase.
  const double count = static_cast<double>(listed.size());
  // Published once, when all are built.
  const RegistryFeed::Batch published(*published_);
  size_t position = 0;
  for (auto [oid, d] : listed) {
    const auto earlier = std::span(listed).first(position);
    apply_line_defaults(d, count_on_line(
                               d, earlier, [](const auto& e) -> const auto& { return e.second.address; }));
    const console::Scope scope(console::source_for(oid, d.address.endpoint()));
    if (d.address.channel.kind != ChannelKind::SERIAL && d.address.channel.kind != ChannelKind::DIALIN &&
        d.address.ipaddr.empty()) {
      // Refused by "add" now, but an upgrade must not stop the service over an older entry.
      console::line("WARN: outstation " + std::to_string(oid) +
                        " in the state file has an empty ipaddr; it connects to this machine itself",
                    console::Severity::WARN);
    }
    auto built = build({oid, std::move(d), static_cast<double>(position++) / count, true, nullptr});
    if (auto* failure = std::get_if<std::string>(&built)) {
      throw StateFileError("state file " + file_->path() + ": outstation " + std::to_string(oid) +
                           " cannot be built: " + *failure);
    }
    Outstation& entry = std::get<Built>(built).outstation_;
    publish(oid, entries_.insert_or_assign(oid, std::move(entry)).first->second);
  }
}

std::vector<int64_t> Outstations::same_endpoint_as(int64_t oid) const {
  std::vector<int64_t> others;
  const Outstation* self = find(oid);
  if (!self || !own_channel(self->description.address)) return others;
  const std::string key = endpoint_key(self->description.address);
  for (const auto& [other, entry] : entries_) {
    if (other != oid && own_channel(entry.description.address) && endpoint_key(entry.description.address) == key) {
      others.push_back(other);
    }
  }
  return others;
}

void Outstations::insert(int64_t oid, std::unique_ptr<Master> master) {
  OutstationDescription description{master->describe(), master->settings(), std::nullopt};
  Outstation& entry =
      entries_.insert_or_assign(oid, Outstation{std::move(description), std::move(master), nullptr}).first->second;
  publish(oid, entry);
}

void Outstations::clear() {
  published_->clear();
  entries_.clear();
}

void Outstations::publish(int64_t oid, const Outstation& outstation) {
  published_->put(view_of(oid, *outstation.master));
}

std::optional<std::string> Outstations::write(const Change& change) const {
  if (!file_) return std::nullopt;
  RegistryState state;
  state.next_oid = last_oid_ + 1;
  state.outstations.reserve(entries_.size() + 1);
  const auto add_changed = [&] { state.outstations.emplace_back(change.oid, *change.description); };
  bool placed = change.kind == Change::Kind::REMOVE;
  for (const auto& [oid, entry] : entries_) {
    if (!placed && oid >= change.oid) {
      add_changed();
      placed = true;
      if (oid == change.oid) continue;
    } else if (oid == change.oid) {
      continue;  // removed
    }
    state.outstations.emplace_back(oid, entry.description);
  }
  if (!placed) add_changed();
  return file_->write(state);
}
