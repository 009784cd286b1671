// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text of the link, transport and application headers for the communication log.
#include <cstdint>
#include <span>
#include <string>

#include "app/object_header_reader.h"
#include "link/link_frame.h"
#include "log/logger.h"

namespace dnp3 {

// "Function: PRI_UNCONFIRMED_USER_DATA Dest: 10 Source: 1 Length: 11"
std::string link_header_text(const link::LinkHeader& header, size_t user_bytes);
// "FIR: 1 FIN: 1 SEQ: 3 Length: 12"
std::string transport_header_text(uint8_t header, size_t payload_bytes);
// "FIR: 1 FIN: 1 CON: 0 UNS: 0 SEQ: 0 FUNC: READ", with " IIN: [0x80, 0x00]" for responses.
std::string app_header_text(std::span<const uint8_t> apdu, bool response);
// One line per object header of a fragment ("g30v1 q=0x00 range=0..4"); READ requests carry no objects.
void log_object_headers(const Logger& logger, uint32_t flag, std::span<const uint8_t> objects, app::HeaderRules rules);

}  // namespace dnp3
