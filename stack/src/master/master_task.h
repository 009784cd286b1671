// SPDX-License-Identifier: Apache-2.0
#pragma once
// A unit of master work: one request and the response fragments that answer it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/app_header.h"
#include "app/response_parser.h"
#include "dnp3stack/config.h"
#include "dnp3stack/master.h"
#include "dnp3stack/soe_handler.h"
#include "log/logger.h"
#include "master/file_waits.h"
#include "master/task_scheduler.h"

namespace dnp3 {

struct TaskContext {
  ISOEHandler& soe;
  const Logger& logger;
  app::SkippedObjects* skipped = nullptr;  // hears of objects read but not delivered
  Millis now = 0;                          // when the fragment arrived
  app::EventCapture* events = nullptr;     // takes a record of each event object delivered
  FileWaits* file_waits = nullptr;         // file requests whose answer comes later
};

struct FragmentResult {
  bool done = true;  // false: more fragments expected
  TaskCompletion completion = TaskCompletion::SUCCESS;
  // Done with this request but not with the task: request() gives the next one, which leaves at
  // once, before anything else can start (a time sync's second step, the OPERATE after a SELECT).
  bool again = false;
  // The outstation restarts: nothing is sent to it for this long.
  Millis quiet_for = 0;
};

class MasterTask : public ScheduledTask {
 public:
  MasterTask(MasterTaskType type, const char* name, TaskConfig config)
      : type(type), name(name), config(std::move(config)) {}

  // The request for solicited sequence `seq`; empty when it cannot be encoded.
  virtual std::vector<uint8_t> request(uint8_t seq) const = 0;
  // Just before request() is built and sent: the session's clock and the wall clock (ms since 1970)
  // at that moment, for requests that carry or measure time.
  virtual void on_sending(Millis now, uint64_t utc_ms) {
    (void)now;
    (void)utc_ms;
  }
  // False for requests the outstation does not answer (the _NR functions): done once sent.

  // A response fragment with the expected sequence number; `first` is true for the task's first.
  virtual FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool first,
                                     TaskContext& ctx) = 0;
  // After the application heard of the completion: command callbacks.
  virtual void on_complete(TaskCompletion) {}
  // Just before the task starts: false when it was withdrawn, and then it is dropped unsent and
  // unheard of.
  virtual bool release() { return true; }
  // False: nothing answers the request, and the task succeeds once it is sent.
  virtual bool expects_response() const { return true; }

  const MasterTaskType type;
  // A successful run counts as an integrity read (the read asked for class 0).
  bool reads_class0 = false;
  const char* const name;  // "Begining task: <name>"
  const TaskConfig config;
};

}  // namespace dnp3
