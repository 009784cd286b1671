// SPDX-License-Identifier: Apache-2.0
#pragma once
// What serves an outstation's files: it answers each file request (OPEN_FILE ... ABORT_FILE, and
// the READ and WRITE of g70v5 blocks) with the one object of the immediate response.
#include <optional>

#include "app/app_header.h"
#include "app/file_objects.h"

namespace dnp3::outstation {

class IFileService {
 public:
  virtual ~IFileService() = default;
  // Nothing: the request's object does not fit its function (answered with IIN2.2).
  virtual std::optional<app::FileObject> answer(app::FunctionCode function, const app::FileObject& request) = 0;
  // The master's connection is gone: files it left open are closed, what it was writing dropped.
  virtual void on_connection_closed() {}
};

// A file request: one of the file functions, or a READ or WRITE of group 70.
bool is_file_request(std::span<const uint8_t> apdu);

}  // namespace dnp3::outstation
