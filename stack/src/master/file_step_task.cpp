// SPDX-License-Identifier: Apache-2.0
// One file request and its answer, immediate or deferred.
#include "app/object_header_reader.h"
#include "master/file_tasks.h"

namespace dnp3 {

namespace {

// Sends one file request and reports the object that answers it through done_. If the response
// carries that object, on_fragment() keeps it in answer_ and on_complete() delivers it. After a
// null response a copy of done_ goes to the shared list of file waits, the task completes so that
// the queue can go on, and the answer arrives through that list. Failures of the task itself are
// reported by on_complete().
class FileStepTask final : public MasterTask {
 public:
  FileStepTask(const char* name, app::FunctionCode function, app::FileObject request, FileWaits::Match match,
               Millis deferred_timeout, FileAnswerCallback done)
      : MasterTask(MasterTaskType::USER_TASK, name, TaskConfig::Default()),
        function_(function),
        request_(std::move(request)),
        match_(std::move(match)),
        deferred_timeout_(deferred_timeout),
        done_(std::move(done)) {
    priority = priority::FUNCTION;
  }

  std::vector<uint8_t> request(uint8_t seq) const override { return app::file_request(seq, function_, request_); }

  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool,
                             TaskContext& ctx) override {
    auto found = app::read_file_objects(objects);
    // An object is accepted only from a whole response without a request error in its indications.
    const bool clean = header.control.fir && header.control.fin && !app::has_request_error(header.iin);
    if (!clean || !found) return unexpected(ctx);
    for (auto& object : found->objects) {
      if (!match_(object)) continue;
      answer_ = std::move(object);
      return {true, TaskCompletion::SUCCESS};
    }
    // Only a response with no objects at all may defer the answer; a group 70 object that did not
    // match, or an object of another kind, is an error.
    if (!found->objects.empty() || found->others || !ctx.file_waits) return unexpected(ctx);
    // A null response: the answer follows as a file event.
    auto done = done_;
    // The list gets copies: when it is full, on_complete() still has done_ to report the failure
    // with.
    deferred_ = ctx.file_waits->add(match_, after(ctx.now, deferred_timeout_),
                                    [done](TaskCompletion summary, std::optional<app::FileObject> object) {
                                      done(FileAnswer{summary, std::move(object)});
                                    });
    if (!deferred_) {
      ctx.logger.log(flags::WARN, std::string("Too many deferred file requests, task: ") + name);
      return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    }
    return {true, TaskCompletion::SUCCESS};
  }

  void on_complete(TaskCompletion result) override {
    // The wait calls its copy of done_ with the answer or a failure later; calling it here too
    // would report a success without an object.
    if (deferred_ && result == TaskCompletion::SUCCESS) return;
    if (done_) done_(FileAnswer{result, result == TaskCompletion::SUCCESS ? std::move(answer_) : std::nullopt});
  }

 private:
  FragmentResult unexpected(TaskContext& ctx) {
    ctx.logger.log(flags::WARN, std::string("Unexpected response to task: ") + name);
    return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
  }

  app::FunctionCode function_;
  app::FileObject request_;
  FileWaits::Match match_;
  Millis deferred_timeout_;
  FileAnswerCallback done_;
  std::optional<app::FileObject> answer_;
  bool deferred_ = false;
};

}  // namespace

std::shared_ptr<MasterTask> make_file_step_task(const char* name, app::FunctionCode function, app::FileObject request,
                                                FileWaits::Match match, Millis deferred_timeout,
                                                FileAnswerCallback done) {
  return std::make_shared<FileStepTask>(name, function, std::move(request), std::move(match), deferred_timeout,
                                        std::move(done));
}

}  // namespace dnp3
