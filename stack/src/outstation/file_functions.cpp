// SPDX-License-Identifier: Apache-2.0
// The outstation's file requests, handed to its file service.
#include "outstation/file_service.h"
#include "outstation/outstation.h"

namespace dnp3::outstation {

// Picks file requests out by their raw bytes and answers each with a single object from the
// configured file service. The test needs only the function code and the first header's group. The
// answering method uses config_.files unchecked, so receive tests that pointer before calling it.
bool is_file_request(std::span<const uint8_t> apdu) {
  if (apdu.size() < 3) return false;
  using F = app::FunctionCode;
  const auto f = static_cast<F>(apdu[1]);
  if (f >= F::OPEN_FILE && f <= F::ABORT_FILE) return true;
  return (f == F::READ || f == F::WRITE) && apdu[2] == app::FILE_GROUP;
}

void Outstation::respond_file(const Request& request, std::span<const uint8_t> apdu) {
  const auto function = static_cast<app::FunctionCode>(apdu[1]);
  log("request", "seq=" + std::to_string(request.seq()) + " func=" + app::FunctionCodeToString(function) +
                     " headers=g70v" + std::to_string(apdu.size() > 3 ? apdu[3] : 0) + "/file");
  auto found = app::read_file_objects(apdu.subspan(app::REQUEST_HEADER_SIZE));
  // The service is called only for exactly one file object with nothing beside it; anything else
  // gets an empty response carrying PARAM_ERROR.
  if (!found || found->objects.size() != 1 || found->others) return respond_null(request.seq(), app::iin2::PARAM_ERROR);
  const auto answer = config_.files->answer(function, found->objects[0]);
  if (!answer) return respond_null(request.seq(), app::iin2::PARAM_ERROR);
  Bytes objects;
  app::write_file_header(objects, *answer);
  emit(static_cast<uint8_t>(app::FIR | app::FIN | request.seq()), static_cast<uint8_t>(app::FunctionCode::RESPONSE), 0,
       objects);
}

}  // namespace dnp3::outstation
