#include "agent/registry.h"

#include <stdexcept>

Registry::Registry(const std::string& state_path) : file(std::make_unique<StateFile>(state_path)) {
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

void Registry::insert(int64_t oid, std::unique_ptr<Master> master) { masters.insert_or_assign(oid, std::move(master)); }

std::unique_ptr<Master> Registry::remove(int64_t oid) {
  const auto it = masters.find(oid);
  if (it == masters.end()) return nullptr;
  std::unique_ptr<Master> master = std::move(it->second);
  masters.erase(it);
  return master;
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
