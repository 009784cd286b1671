// SPDX-License-Identifier: Apache-2.0
#include "channel/dialin_identify.h"

#include "dnp3stack/dialin.h"

#include <algorithm>
#include <stdexcept>

namespace dnp3 {

// Works out who is on a fresh connection and whether its address is allowed. feed() appends each
// read to kept_ and runs it through the frame parser, noting address pairs in seen_, until a frame
// with DIR clear sets found_. That header is returned once; later calls just store their bytes.
// probe_frame() builds the frame that prompts a silent peer to answer. Networks stands apart:
// parse() sorts configured text into an IPv4 and an IPv6 list, and admits() searches the one for
// the caller's address family.
std::optional<link::LinkHeader> CallerIdentifier::feed(std::span<const uint8_t> bytes) {
  // The whole read is kept even past the limit, so that nothing after the identifying frame is lost;
  // the caller stops reading once over it.
  kept_.insert(kept_.end(), bytes.begin(), bytes.end());
  std::optional<link::LinkHeader> first;
  if (found_) return first;
  parser_.feed(bytes, [&](const link::Frame& frame) {
    if (found_) return;
    if (seen_.size() < MAX_SEEN) seen_.emplace_back(frame.header.src, frame.header.dest);
    if (frame.header.dir) return;  // an echo of a master's frame names no outstation
    found_ = true;
    first = frame.header;
  });
  return first;
}

std::vector<uint8_t> probe_frame(uint16_t outstation, uint16_t master) {
  return link::encode_frame(link::LinkHeader::request_link_status(true, outstation, master), {});
}

Networks Networks::parse(const std::vector<std::string>& cidrs) {
  Networks networks;
  for (const auto& text : cidrs) {
    asio::error_code ec;
    const bool has_prefix = text.find('/') != std::string::npos;
    if (text.find(':') == std::string::npos) {
      auto network = has_prefix ? asio::ip::make_network_v4(text, ec)
                                : asio::ip::network_v4(asio::ip::make_address_v4(text, ec), 32);
      if (!ec) {
        networks.v4_.push_back(network.canonical());
        continue;
      }
    } else {
      auto network = has_prefix ? asio::ip::make_network_v6(text, ec)
                                : asio::ip::network_v6(asio::ip::make_address_v6(text, ec), 128);
      if (!ec) {
        networks.v6_.push_back(network.canonical());
        continue;
      }
    }
    throw std::invalid_argument("not a network (ADDRESS/PREFIX): " + text);
  }
  return networks;
}

std::string NetworkProblem(const std::vector<std::string>& from) {
  try {
    (void)Networks::parse(from);
    return {};
  } catch (const std::invalid_argument& problem) {
    return problem.what();
  }
}

bool Networks::admits(const asio::ip::address& address) const {
  if (empty()) return true;
  // An IPv4 caller on a dual-stack socket shows as ::ffff:a.b.c.d.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return admits(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()));
  if (address.is_v4()) {
    const asio::ip::network_v4 host(address.to_v4(), 32);
    return std::any_of(v4_.begin(), v4_.end(), [&](const auto& n) { return host == n || host.is_subnet_of(n); });
  }
  const asio::ip::network_v6 host(address.to_v6(), 128);
  return std::any_of(v6_.begin(), v6_.end(), [&](const auto& n) { return host == n || host.is_subnet_of(n); });
}

}  // namespace dnp3
