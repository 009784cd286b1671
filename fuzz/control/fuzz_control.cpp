// SPDX-License-Identifier: Apache-2.0
// Arbitrary client bytes through the frame assembler, the JSON reader, the dispatcher and the
// reply writer, as one connection would see them, without sockets.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/agent.h"
#include "agent/outstation_description.h"
#include "server/framing.h"
#include "server/json.h"
#include "server/request.h"
#include "server/text.h"

namespace {

Agent& agent() {
  static Agent* a = [] {
    // The console lines would drown the fuzzer's own output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    auto* made = new Agent(Agent::WithoutServer{});
    made->waits().by_hand = [](std::chrono::milliseconds) {};
    return made;
  }();
  return *a;
}

// An "add" whose members all pass would dial the address in the request; one that is refused
// (its members or its "config") goes through, the rest is answered here as a build's failure would be.
bool would_dial(const json::Value& req) {
  if (!req.is_object()) return false;
  const json::Value* op = req.find("op");
  if (!op || !op->is_string() || op->as_string() != "add") return false;
  const json::Value* params = req.find("params");
  return params && params->is_object() && std::holds_alternative<OutstationDescription>(parse_description(*params));
}

// The quick reader for flat objects must agree with the general one wherever it answers.
void check_flat_reader(std::string_view payload) {
  json::Object flat;
  if (!json::read_flat(payload, flat)) return;
  auto general = json::read_general(payload);
  if (!std::holds_alternative<json::Value>(general) || std::get<json::Value>(general) != json::Value(flat))
    std::abort();
}

// What is written must read back to the same text.
void check_round_trip(const json::Value& value) {
  const std::string once = json::write(value);
  auto again = json::parse(once);
  if (!std::holds_alternative<json::Value>(again)) std::abort();
  if (json::write(std::get<json::Value>(again)) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Agent& a = agent();
  FrameAssembler frames;
  // The first byte picks the read size, so that frames also arrive split across reads.
  const size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t pos = size > 0 ? 1 : 0; pos < size; pos += chunk) {
    const std::string_view read = bytes.substr(pos, chunk);
    (void)text::bytes_repr(read);
    frames.push(read);
    while (auto event = frames.next()) {
      if (event->kind != FrameAssembler::Kind::FRAME) continue;
      (void)text::printable(event->payload);
      check_flat_reader(event->payload);
      Request request(std::move(event->payload));
      if (request.req) {
        check_round_trip(*request.req);
        if (would_dial(*request.req)) {
          request.error("Add Failed", "not dialled under the fuzzer");
        } else {
          a.req_handler(request);
        }
        // Nothing else may register a master, so no request below can reach the network.
        if (!a.outstations().empty()) std::abort();
      }
      const std::string reply = request.reply_text();
      if (reply.find('\x02') != std::string::npos || reply.find('\x03') != std::string::npos) std::abort();
    }
    if (frames.buffered() > bytes.size()) std::abort();
  }
  return 0;
}
