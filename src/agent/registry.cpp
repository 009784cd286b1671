#include "agent/registry.h"

Registry::Registry(const std::string& state_path) : file(std::make_unique<StateFile>(state_path)) {
  last_oid = file->loaded().next_oid - 1;
}

Master* Registry::find(int64_t oid) const {
  const auto it = masters.find(oid);
  return it == masters.end() ? nullptr : it->second.get();
}

void Registry::insert(int64_t oid, std::unique_ptr<Master> master) {
  published->put(
      std::make_shared<const OutstationView>(OutstationView{oid, master->describe(), master->health_source()}));
  masters.insert_or_assign(oid, std::move(master));
}

std::unique_ptr<Master> Registry::remove(int64_t oid) {
  const auto it = masters.find(oid);
  if (it == masters.end()) return nullptr;
  std::unique_ptr<Master> master = std::move(it->second);
  masters.erase(it);
  published->erase(oid);
  return master;
}

void Registry::clear() {
  published->clear();
  masters.clear();
}

std::optional<std::string> Registry::save(std::optional<int64_t> leaving_out) const {
  if (!file) return std::nullopt;
  RegistryState state;
  state.next_oid = last_oid + 1;
  state.outstations.reserve(masters.size());
  for (const auto& [oid, master] : masters) {
    if (oid != leaving_out) state.outstations.emplace_back(oid, master->describe());
  }
  return file->write(state);
}
