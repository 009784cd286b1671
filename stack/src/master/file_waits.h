// SPDX-License-Identifier: Apache-2.0
#pragma once
// File requests the outstation answered with a null response: each waits for its result to come
// later as a file event (a group 70 object in any response or unsolicited response), until its
// deadline or the link's end.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/file_objects.h"
#include "dnp3stack/enums.h"
#include "master/clock.h"

namespace dnp3 {

class FileWaits {
 public:
  using Match = std::function<bool(const app::FileObject&)>;
  // The object that matched, or nothing and why: FAILURE_RESPONSE_TIMEOUT or FAILURE_NO_COMMS.
  using Done = std::function<void(TaskCompletion, std::optional<app::FileObject>)>;
  // More than this many deferred file requests at once are refused.
  static constexpr size_t MAX_WAITS = 64;

  bool add(Match match, Millis deadline, Done done);
  // The group 70 objects of an accepted fragment; each goes to the oldest wait it matches.
  void offer(std::span<const uint8_t> objects);
  void expire(Millis now);
  void drop_all();
  Millis next_deadline() const;
  bool empty() const { return waits_.empty(); }

 private:
  struct Wait {
    Match match;
    Millis deadline = NEVER;
    Done done;
  };
  std::vector<Wait> waits_;
};

}  // namespace dnp3
