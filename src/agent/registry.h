// SPDX-License-Identifier: Apache-2.0
#pragma once
// The outstation registry: oids, the masters registered under them, and (with -state) the file
// that keeps both across restarts. Only the control thread touches it; every change is published
// to its feed, which other threads read.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/state_file.h"
#include "dnp3/outstation_master.h"
#include "monitor/registry_feed.h"

class Registry {
 public:
  using Masters = std::map<int64_t, std::unique_ptr<Master>>;

  // Without a state file: empty, oids from 1, nothing kept.
  Registry() = default;
  // With one: locked and read now (throws StateFileError); its outstations wait in restorable()
  // for the agent to build them, and oids continue from its "next_oid".
  explicit Registry(const std::string& state_path);

  // Outstation identifiers: 1, 2, 3, ..., never reused.
  int64_t next_oid() { return ++last_oid; }

  // The master registered under `oid`, or null.
  Master* find(int64_t oid) const;
  // The same for an oid that must be registered: throws std::out_of_range when it is not.
  Master& at(int64_t oid) const;
  // `sent_config`: the "config" of its "add" as sent, which the state file keeps.
  void insert(int64_t oid, std::unique_ptr<Master> master, std::optional<json::Object> sent_config = std::nullopt);
  // The "config" the state file keeps for `oid` (null when none was sent), and its replacement,
  // which also republishes the outstation's monitoring view (its name may have changed).
  const json::Object* sent_config(int64_t oid) const;
  void set_sent_config(int64_t oid, json::Object sent_config);
  // Unregisters and hands the master back (null when it was not registered).
  std::unique_ptr<Master> remove(int64_t oid);
  void clear();

  // Rewrites the state file as the registry stands, `leaving_out` excluded; the fault when it
  // could not. Does nothing without a state file. `changed_config` stands in for the sent config
  // of its oid, for a change that is kept only once the file has it.

  std::optional<std::string> save(std::optional<int64_t> leaving_out = std::nullopt,
                                  const std::pair<int64_t, const json::Object*>& changed_config = {0, nullptr}) const;

  // What the state file listed at start (empty without one).
  const RegistryState* restorable() const { return file ? &file->loaded() : nullptr; }
  const std::string* state_path() const { return file ? &file->path() : nullptr; }

  size_t size() const { return masters.size(); }
  bool empty() const { return masters.empty(); }
  bool contains(int64_t oid) const { return masters.contains(oid); }
  Masters::const_iterator begin() const { return masters.begin(); }
  Masters::const_iterator end() const { return masters.end(); }

  // The listing other threads read; it outlives the registry for as long as they hold it.
  const std::shared_ptr<RegistryFeed>& feed() const { return published; }

 private:
  Masters masters;
  std::map<int64_t, json::Object> sent_configs;
  int64_t last_oid = 0;
  std::unique_ptr<StateFile> file;
  std::shared_ptr<RegistryFeed> published = std::make_shared<RegistryFeed>();
};
