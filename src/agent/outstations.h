// SPDX-License-Identifier: Apache-2.0
#pragma once
// The registered outstations, one owner for each: its description as checked (the "add" with its
// config and channel, as the state file keeps it), its master and its event records, under its
// oid. The only place a master is built, the only writer of the state file (-state), which takes
// each change before memory does, and the one publisher of the monitoring feed. Control thread
// only; other threads read the feed.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/outstation_description.h"
#include "agent/state_file.h"
#include "dnp3/dialin_listeners.h"
#include "dnp3/endpoint_activity.h"
#include "dnp3/outstation_master.h"
#include "dnp3stack/manager.h"
#include "monitor/registry_feed.h"
#include "records/event_records.h"
#include "server/json.h"

struct Outstation {
  OutstationDescription description;
  std::unique_ptr<Master> master;
  // What its master writes its events to; kept across a change of its endpoint.
  std::shared_ptr<OutstationRecords> records;
};

// What one master is built of.
struct MasterBuild {
  int64_t oid = 0;
  // As checked, serial line defaults applied.
  OutstationDescription description;
  // The share of each scan's period its first run waits (masters built together spread their polls).
  double scan_phase = 0;
  // A TLS file that cannot be read is tried again at each connection attempt, with a WARN line,
  // instead of refusing the build (a restore must not stop the service over one outstation).
  bool retry_file_errors = false;
  // A connection handed over (an outstation that dialled in); null: opened from the description.
  std::shared_ptr<dnp3::IChannel> channel = nullptr;
};

// A change of the registry, as the state file must hold it before memory does.
struct Change {
  enum class Kind : uint8_t { ADD, REMOVE, RECONFIGURE };
  Kind kind = Kind::ADD;
  int64_t oid = 0;
  const OutstationDescription* description = nullptr;  // ADD, RECONFIGURE: the new one
};

class Outstations {
 public:
  using Entries = std::map<int64_t, Outstation>;

  // Without a state file: empty, oids from 1, nothing kept. With one: locked and read now (throws
  // StateFileError); its outstations wait in restorable() until restore(), and oids continue from
  // its "next_oid".
  Outstations(dnp3::DNP3Manager& manager, EventRecords& records, const std::optional<std::string>& state_path);
  ~Outstations();
  Outstations(const Outstations&) = delete;
  Outstations& operator=(const Outstations&) = delete;

  // Outstation identifiers: 1, 2, 3, ..., never reused.
  int64_t next_oid() { return ++last_oid_; }

  // The registered oid a request's "oid" selects (a number equal to it), if any.
  std::optional<int64_t> find(const json::Value* oid) const;
  // The outstation registered under `oid`, or null.
  const Outstation* find(int64_t oid) const;
  // Its master, or null.
  Master* master(int64_t oid) const;
  // The master of an oid that must be registered: throws std::out_of_range when it is not.
  Master& at(int64_t oid) const;

  // An outstation built but not registered: until add() takes it, no request sees it, and
  // dropping it shuts its master down and closes its event records.
  class Built {
   public:
    Built(Built&&) noexcept = default;
    Built& operator=(Built&&) noexcept = default;
    ~Built();
    int64_t oid() const { return oid_; }

   private:
    friend class Outstations;
    Built(Outstations& owner, int64_t oid, Outstation outstation);
    Outstations* owner_;
    int64_t oid_;
    Outstation outstation_;
  };
  // Builds the master (and opens its event records): the one place a master is made. The failure
  // text when the stack refuses it, said on the console; its records are closed then. A caller
  // that lets it settle waits before add() (an "add": 5 s; a restore: once for all).
  std::variant<Built, std::string> build(MasterBuild build);
  // Writes the ADD to the state file, then registers; the fault when the file could not be
  // written, and then the outstation is dropped (one the file does not know would be lost at the
  // next start).
  std::optional<std::string> add(Built built);
  // Writes the REMOVE, then stops the master polling ("delete") and deletes its event records;
  // the fault when the file could not be written, and then nothing changed.
  std::optional<std::string> remove(int64_t oid);
  // Writes the RECONFIGURE, then applies it: a new config to the running master; a new endpoint
  // (address, port or channel) to a new master on the same event records and point tables (marked
  // COMM_LOST until its link's first poll), the old one shut down (off a shared channel without
  // touching the others on it). The fault when the file could not be written or the new master
  // could not be built; either way the outstation runs as before.
  std::optional<std::string> reconfigure(int64_t oid, OutstationDescription changed);

  // Builds every outstation the state file listed, under its own oid, spread over the scan
  // periods, without rewriting the file; throws StateFileError when one cannot be built. The
  // caller lets them settle.
  void restore();
  // For harnesses: a master made elsewhere, registered as it describes itself (not written).
  void insert(int64_t oid, std::unique_ptr<Master> master);
  void clear();

  // What the state file listed at start (null without one).
  const RegistryState* restorable() const { return file_ ? &file_->loaded() : nullptr; }
  const std::string* state_path() const { return file_ ? &file_->path() : nullptr; }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(int64_t oid) const { return entries_.contains(oid); }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

  // The other registered outstations that reach the same endpoint (address, port and channel
  // kind) on a channel of their own, in oid order: each connection knocks the other's off.
  std::vector<int64_t> same_endpoint_as(int64_t oid) const;
  // The listeners outstations that dial in are built on (none: such an outstation is refused).
  void set_dialin(const DialInListeners* listeners) { dialin_ = listeners; }

  // The listing other threads read; it outlives this for as long as they hold it.
  const std::shared_ptr<RegistryFeed>& feed() const { return published_; }

 private:
  // The state file with `change` made; the fault when it could not be written. Nothing without
  // a state file.
  std::optional<std::string> write(const Change& change) const;
  void publish(int64_t oid, const Outstation& outstation);
  // A master of `build` on `records` (and `tables`, when carried over); throws as Master does.
  std::unique_ptr<Master> make_master(const MasterBuild& build, std::shared_ptr<OutstationRecords> records,
                                      std::shared_ptr<PointTables> tables = nullptr);

  dnp3::DNP3Manager& manager_;
  EventRecords& records_;
  Entries entries_;
  int64_t last_oid_ = 0;
  std::unique_ptr<StateFile> file_;
  std::shared_ptr<RegistryFeed> published_ = std::make_shared<RegistryFeed>();
  // The connections of the outstations on channels of their own, by endpoint.
  std::shared_ptr<EndpointActivity> endpoints_ = std::make_shared<EndpointActivity>();
  const DialInListeners* dialin_ = nullptr;
};
