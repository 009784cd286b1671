// SPDX-License-Identifier: Apache-2.0
#include "pcap_writer.h"

#include <fstream>

namespace codec_test {
namespace {

// Builds a classic pcap capture in memory and writes it to disk. Each add call wraps one payload
// in Ethernet, IPv4 and TCP headers and appends a record to bytes_; save puts the file header in
// front of those records. packets_ and tcp_seq_ carry over between calls, so the segments form one
// continuous stream. File fields go through the little-endian helpers, network headers through the
// big-endian ones.
void le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void be16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void be32(std::vector<uint8_t>& out, uint32_t v) {
  be16(out, static_cast<uint16_t>(v >> 16));
  be16(out, static_cast<uint16_t>(v));
}

// Adds the header as big-endian 16-bit words, folds the carries back in and inverts. For a first
// packet with an empty payload the sum 0x1C330 folds to 0xC331, which gives 0x3CCE.
uint16_t ipv4_checksum(std::span<const uint8_t> header) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < header.size(); i += 2) sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

constexpr uint16_t MASTER_PORT = 40000;
constexpr uint16_t OUTSTATION_PORT = 20000;

}  // namespace

void PcapWriter::add(std::span<const uint8_t> payload) {
  std::vector<uint8_t> packet;
  // Ethernet: zero MACs, IPv4.
  packet.insert(packet.end(), 12, 0);
  be16(packet, 0x0800);
  // IPv4, 127.0.0.1 -> 127.0.0.1, TCP.
  const size_t ip = packet.size();
  packet.push_back(0x45);
  packet.push_back(0);
  be16(packet, static_cast<uint16_t>(20 + 20 + payload.size()));
  be16(packet, static_cast<uint16_t>(packets_));
  be16(packet, 0x4000);  // don't fragment
  packet.push_back(64);
  packet.push_back(6);
  // The checksum has to be computed while its own field is zero; the result is then patched into
  // header bytes 10 and 11.
  be16(packet, 0);
  be32(packet, 0x7F000001);
  be32(packet, 0x7F000001);
  const uint16_t sum = ipv4_checksum(std::span(packet).subspan(ip, 20));
  packet[ip + 10] = static_cast<uint8_t>(sum >> 8);
  packet[ip + 11] = static_cast<uint8_t>(sum);
  // TCP: PSH ACK, no options.
  be16(packet, MASTER_PORT);
  be16(packet, OUTSTATION_PORT);
  be32(packet, tcp_seq_);
  be32(packet, 1);
  packet.push_back(0x50);
  packet.push_back(0x18);
  be16(packet, 65535);
  be16(packet, 0);
  be16(packet, 0);
  packet.insert(packet.end(), payload.begin(), payload.end());
  // Advancing by the payload length makes the next segment follow on without a gap or an overlap.
  tcp_seq_ += static_cast<uint32_t>(payload.size());

  le32(bytes_, packets_);  // seconds
  le32(bytes_, 0);
  le32(bytes_, static_cast<uint32_t>(packet.size()));
  le32(bytes_, static_cast<uint32_t>(packet.size()));
  bytes_.insert(bytes_.end(), packet.begin(), packet.end());
  ++packets_;
}

bool PcapWriter::save(const std::string& path) const {
  std::vector<uint8_t> file;
  // Stored least significant byte first, which tells a reader that the other file fields are
  // little-endian too.
  le32(file, 0xA1B2C3D4);
  le16(file, 2);
  le16(file, 4);
  le32(file, 0);
  le32(file, 0);
  le32(file, 65535);
  le32(file, 1);  // Ethernet
  file.insert(file.end(), bytes_.begin(), bytes_.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace codec_test
