// SPDX-License-Identifier: Apache-2.0
#include "agent/registry.h"

#include <stdexcept>

// Keeps masters and their sent configs in maps keyed by oid, and mirrors each change of the
// masters into the published feed as an immutable view. With a state file, the constructor reads
// only the oid counter from it, so the masters still have to arrive through insert(). Changes stay
// in memory until save() is called, which builds a whole RegistryState from the maps and hands it
// to the file.
Registry::Registry(const std::string& state_path) : file(std::make_unique<StateFile>(state_path)) {
  // A file with next_oid 4 sets 3 here, so the next call of next_oid() gives 4.
  last_oid = file->loaded().next_oid - 1;
}

Master* Registry::find(int64_t oid) const {
  const auto it = masters.find(oid);
  return it == masters.end() ? nullptr : it->second.get();
}

Master& Registry::at(int64_t oid) const {
  Master* master = find(oid);
  if (!master) throw std::out_of_range("outstation " + std::to_string(oid) + " is not registered");
  return *master;
}

namespace {

std::shared_ptr<const OutstationView> view_of(int64_t oid, const Master& master) {
  return std::make_shared<const OutstationView>(
      OutstationView{oid, master.describe(), master.health_source(), master.settings().name});
}

}  // namespace

void Registry::insert(int64_t oid, std::unique_ptr<Master> master, std::optional<json::Object> sent_config) {
  // The view is taken first, because the move on the next line leaves `master` null.
  published->put(view_of(oid, *master));
  masters.insert_or_assign(oid, std::move(master));
  if (sent_config) sent_configs.insert_or_assign(oid, std::move(*sent_config));
  else sent_configs.erase(oid);
}

const json::Object* Registry::sent_config(int64_t oid) const {
  const auto it = sent_configs.find(oid);
  return it == sent_configs.end() ? nullptr : &it->second;
}

void Registry::set_sent_config(int64_t oid, json::Object sent_config) {
  sent_configs.insert_or_assign(oid, std::move(sent_config));
  if (const Master* master = find(oid)) published->put(view_of(oid, *master));
}

std::unique_ptr<Master> Registry::remove(int64_t oid) {
  const auto it = masters.find(oid);
  if (it == masters.end()) return nullptr;
  // Ownership leaves the map before the erase, which would otherwise destroy the master the caller
  // is to shut down.
  std::unique_ptr<Master> master = std::move(it->second);
  masters.erase(it);
  sent_configs.erase(oid);
  published->erase(oid);
  return master;
}

void Registry::clear() {
  published->clear();
  masters.clear();
  sent_configs.clear();
}

std::optional<std::string> Registry::save(std::optional<int64_t> leaving_out,
                                          const std::pair<int64_t, const json::Object*>& changed_config) const {
  if (!file) return std::nullopt;
  RegistryState state;
  state.next_oid = last_oid + 1;
  state.outstations.reserve(masters.size());
  // The map walks its oids in ascending order, which parse_state demands of the file.
  for (const auto& [oid, master] : masters) {
    if (oid == leaving_out) continue;
    // The default pair carries a null pointer, so it replaces no config.
    const json::Object* sent =
        oid == changed_config.first && changed_config.second ? changed_config.second : sent_config(oid);
    state.outstations.emplace_back(oid,
                                   OutstationDescription{master->describe(), master->settings(),
                                                         sent ? std::optional<json::Object>(*sent) : std::nullopt});
  }
  return file->write(state);
}
