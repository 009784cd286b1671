// SPDX-License-Identifier: Apache-2.0
// What a caller that dials in sends before it is matched, in arbitrary read sizes: the identifier
// keeps a bounded amount, names only an outstation's frame (DIR = 0), and the bytes it hands on
// parse to that same frame first. The same bytes as an outstation's "from" list never crash.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/dialin_identify.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  std::span<const uint8_t> input(data + 1, size - 1);

  dnp3::CallerIdentifier identifier;
  std::optional<dnp3::link::LinkHeader> found;
  while (!input.empty() && !found && !identifier.overflowed()) {
    const size_t n = std::min(chunk, input.size());
    found = identifier.feed(input.first(n));
    input = input.subspan(n);
    check(identifier.kept().size() <= dnp3::CallerIdentifier::MAX_KEPT + chunk);
    check(identifier.seen().size() <= dnp3::CallerIdentifier::MAX_SEEN);
  }
  if (found) {
    check(!found->dir);
    dnp3::link::FrameParser again;
    std::optional<dnp3::link::LinkHeader> first;
    again.feed(identifier.kept(), [&](const dnp3::link::Frame& frame) {
      if (!first && !frame.header.dir) first = frame.header;
    });
    check(first && *first == *found);
  }

  std::vector<std::string> cidrs;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= text.size() && cidrs.size() < 8;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    cidrs.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  try {
    const auto networks = dnp3::Networks::parse(cidrs);
    (void)networks.admits(asio::ip::make_address_v4("10.1.2.3"));
    (void)networks.admits(asio::ip::make_address_v6("2001:db8::1"));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
