// SPDX-License-Identifier: Apache-2.0
#include "agent/file_progress.h"

#include <map>
#include <mutex>

#include "server/json.h"

namespace {

// Keeps one process-wide table from outstation id to its running transfers, guarded by a mutex.
// track_file_transfer adds a weak entry and gives the caller the owning reference;
// file_progress_text borrows one briefly to render JSON.
struct Running {
  std::mutex lock;
  std::multimap<int64_t, std::weak_ptr<FileProgress>> transfers;
};

Running& running() {
  static Running r;
  return r;
}

}  // namespace

std::shared_ptr<FileProgress> track_file_transfer(int64_t oid, std::string op, std::string path) {
  // Its entry goes with it.
  auto progress = std::shared_ptr<FileProgress>(new FileProgress{std::move(op), std::move(path)}, [](FileProgress* p) {
    auto& r = running();
    {
      std::lock_guard guard(r.lock);
      // The use count is already zero when a deleter runs, so this transfer's own entry tests as
      // expired here.
      std::erase_if(r.transfers, [](const auto& entry) { return entry.second.expired(); });
    }
    delete p;
  });
  auto& r = running();
  std::lock_guard guard(r.lock);
  r.transfers.emplace(oid, progress);
  return progress;
}

std::optional<std::string> file_progress_text(int64_t oid) {
  auto& r = running();
  // Declared outside the locked block: if this becomes the last holder, dropping it runs the
  // deleter, which takes the same non-recursive mutex.
  std::shared_ptr<FileProgress> p;
  {
    std::lock_guard guard(r.lock);
    const auto [first, last] = r.transfers.equal_range(oid);
    for (auto it = first; it != last && !p; ++it) p = it->second.lock();
  }
  if (!p) return std::nullopt;
  std::string out;
  json::write(
      json::Value(json::Object{{"op", p->op}, {"path", p->path}, {"bytes", p->bytes.load()}, {"size", p->size.load()}}),
      out);
  return out;
}
