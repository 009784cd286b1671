// SPDX-License-Identifier: Apache-2.0
#pragma once
// File transfer on the master's queue: one task per request (a step), answered at once or later as
// a file event, and the procedures (read, write, directory, info, delete) that chain the steps.
#include <functional>
#include <memory>
#include <optional>

#include "app/file_objects.h"
#include "dnp3stack/files.h"
#include "master/file_waits.h"
#include "master/master_task.h"

namespace dnp3 {

struct FileAnswer {
  TaskCompletion summary = TaskCompletion::SUCCESS;
  std::optional<app::FileObject> object;  // set on SUCCESS
};
using FileAnswerCallback = std::function<void(const FileAnswer&)>;

// `function` with `request`; the answer is the first group 70 object `match` takes, in the
// response, or, after a null response, in a later fragment within `deferred_timeout`.
std::shared_ptr<MasterTask> make_file_step_task(const char* name, app::FunctionCode function, app::FileObject request,
                                                FileWaits::Match match, Millis deferred_timeout,
                                                FileAnswerCallback done);

// Hands a step task to the master's queue, on the master's thread.
using SubmitTask = std::function<void(std::shared_ptr<MasterTask>)>;

void start_file_read(SubmitTask submit, FileRequest request, std::shared_ptr<IFileTransferHandler> handler);
void start_file_write(SubmitTask submit, FileRequest request, std::shared_ptr<IFileTransferHandler> handler);
void start_directory_read(SubmitTask submit, FileRequest request, DirectoryCallbackT callback);
void start_file_info(SubmitTask submit, FileRequest request, FileInfoCallbackT callback);
void start_file_delete(SubmitTask submit, FileRequest request, FileCallbackT callback);

}  // namespace dnp3
