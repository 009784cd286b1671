// SPDX-License-Identifier: Apache-2.0
#include "master/app_log.h"

#include <cstdio>

#include "app/app_header.h"
#include "app/response_parser.h"
#include "transport/transport_header.h"

namespace dnp3 {

// Formats link, transport and application headers as text for the log. The three text functions
// return a string and leave the logging to their caller, while log_object_headers walks a
// fragment's object headers and logs a line for each.
std::string link_header_text(const link::LinkHeader& header, size_t user_bytes) {
  return std::string("Function: ") + link::LinkFunctionToString(header.function()) +
         " Dest: " + std::to_string(header.dest) + " Source: " + std::to_string(header.src) +
         " Length: " + std::to_string(user_bytes);
}

std::string transport_header_text(uint8_t header, size_t payload_bytes) {
  const auto h = transport::TransportHeader::from_byte(header);
  return std::string("FIR: ") + (h.fir ? "1" : "0") + " FIN: " + (h.fin ? "1" : "0") +
         " SEQ: " + std::to_string(h.seq) + " Length: " + std::to_string(payload_bytes);
}

std::string app_header_text(std::span<const uint8_t> apdu, bool response) {
  // The size test comes before any indexing: a response is read up to apdu[3], a request only up
  // to apdu[1].
  if (apdu.size() < (response ? app::RESPONSE_HEADER_SIZE : app::REQUEST_HEADER_SIZE)) return "(truncated header)";
  const auto c = app::AppControl::from_byte(apdu[0]);
  auto bit = [](bool b) { return b ? "1" : "0"; };
  std::string out = std::string("FIR: ") + bit(c.fir) + " FIN: " + bit(c.fin) + " CON: " + bit(c.con) +
                    " UNS: " + bit(c.uns) + " SEQ: " + std::to_string(c.seq) +
                    " FUNC: " + app::FunctionCodeToString(app::function_code_from_type(apdu[1]));
  if (response) {
    // The text is always 18 characters, as in " IIN: [0x80, 0x00]", so it fits with its
    // terminator.
    char iin[32];
    std::snprintf(iin, sizeof iin, " IIN: [0x%02X, 0x%02X]", apdu[2], apdu[3]);
    out += iin;
  }
  return out;
}

void log_object_headers(const Logger& logger, uint32_t flag, std::span<const uint8_t> objects, app::HeaderRules rules) {
  app::ObjectHeaderReader reader(objects, rules);
  while (!reader.done()) {
    auto header = reader.next();
    if (!header) {
      // An error ends the walk: lines already logged stand, and the rest of the fragment is not
      // described.
      logger.log(flag, "Malformed object header: " + header.error().to_string());
      return;
    }
    logger.log(flag, app::describe(*header));
  }
}

}  // namespace dnp3
