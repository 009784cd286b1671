// SPDX-License-Identifier: Apache-2.0
#include "app/file_objects.h"

#include <limits>

#include "app/object_decoders.h"
#include "app/object_header_reader.h"
#include "app/object_writer.h"

namespace dnp3::app {

namespace {

// Where a string starts inside each object: the fixed part before it.
constexpr uint16_t AUTH_FIXED = 12;
constexpr uint16_t COMMAND_FIXED = 26;
constexpr uint16_t COMMAND_STATUS_FIXED = 13;
constexpr uint16_t TRANSPORT_FIXED = 8;
constexpr uint16_t TRANSPORT_STATUS_FIXED = 9;
constexpr uint16_t DESCRIPTOR_FIXED = 20;

uint16_t size16(size_t n) { return static_cast<uint16_t>(std::min<size_t>(n, std::numeric_limits<uint16_t>::max())); }

std::span<const uint8_t> text_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), size16(s.size())};
}

// The string at [offset, offset + size) of `body`, if it lies inside it after the fixed part.
std::optional<std::string> string_at(std::span<const uint8_t> body, uint16_t fixed, uint16_t offset, uint16_t size) {
  if (offset < fixed || size_t{offset} + size > body.size()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(body.data() + offset), size);
}

std::string rest_text(std::span<const uint8_t> body, size_t from) {
  return std::string(reinterpret_cast<const char*>(body.data() + from), body.size() - from);
}

void write_descriptor(ObjectWriter& w, const FileInfo& info, uint16_t request_id) {
  w.u16(DESCRIPTOR_FIXED).u16(size16(info.name.size())).u16(info.type).u32(info.size).time48(info.created);
  w.u16(info.permissions).u16(request_id).bytes(text_bytes(info.name));
}

std::optional<FileDescriptor> read_descriptor(std::span<const uint8_t> body) {
  if (body.size() < DESCRIPTOR_FIXED) return std::nullopt;
  const uint8_t* p = body.data();
  auto name = string_at(body, DESCRIPTOR_FIXED, wire::u16(p), wire::u16(p + 2));
  if (!name) return std::nullopt;
  return FileDescriptor{
      FileInfo{std::move(*name), wire::u16(p + 4), wire::u32(p + 6), wire::t48(p + 10), wire::u16(p + 16)},
      wire::u16(p + 18)};
}

struct Encoder {
  ObjectWriter& w;
  void operator()(const FileAuth& o) const {
    const uint16_t u = size16(o.user.size());
    w.u16(AUTH_FIXED).u16(u).u16(static_cast<uint16_t>(AUTH_FIXED + u)).u16(size16(o.password.size())).u32(o.key);
    w.bytes(text_bytes(o.user)).bytes(text_bytes(o.password));
  }
  void operator()(const FileCommand& o) const {
    w.u16(COMMAND_FIXED).u16(size16(o.name.size())).time48(o.created).u16(o.permissions).u32(o.key).u32(o.size);
    w.u16(o.mode).u16(o.max_block).u16(o.request_id).bytes(text_bytes(o.name));
  }
  void operator()(const FileCommandStatus& o) const {
    w.u32(o.handle).u32(o.size).u16(o.max_block).u16(o.request_id).u8(o.status).bytes(text_bytes(o.text));
  }
  void operator()(const FileTransport& o) const {
    w.u32(o.handle).u32((o.block & BLOCK_MASK) | (o.last ? LAST_BLOCK : 0)).bytes(o.data);
  }
  void operator()(const FileTransportStatus& o) const {
    w.u32(o.handle).u32((o.block & BLOCK_MASK) | (o.last ? LAST_BLOCK : 0)).u8(o.status).bytes(text_bytes(o.text));
  }
  void operator()(const FileDescriptor& o) const { write_descriptor(w, o.info, o.request_id); }
};

}  // namespace

uint8_t file_variation(const FileObject& object) { return static_cast<uint8_t>(object.index() + 2); }

std::vector<uint8_t> encode_file_object(const FileObject& object) {
  std::vector<uint8_t> out;
  ObjectWriter w(out);
  std::visit(Encoder{w}, object);
  return out;
}

void write_file_header(std::vector<uint8_t>& out, const FileObject& object) {
  const auto body = encode_file_object(object);
  ObjectWriter(out).free_format(FILE_GROUP, file_variation(object), size16(body.size())).bytes(body);
}

std::vector<uint8_t> file_request(uint8_t seq, FunctionCode function, const FileObject& object) {
  std::vector<uint8_t> out;
  ObjectWriter(out).request_header(AppControl::request(seq), function);
  write_file_header(out, object);
  return out;
}

std::optional<FileObject> decode_file_object(uint8_t variation, std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  switch (variation) {
    case 2: {
      if (body.size() < AUTH_FIXED) return std::nullopt;
      auto user = string_at(body, AUTH_FIXED, wire::u16(p), wire::u16(p + 2));
      auto password = string_at(body, AUTH_FIXED, wire::u16(p + 4), wire::u16(p + 6));
      if (!user || !password) return std::nullopt;
      return FileAuth{std::move(*user), std::move(*password), wire::u32(p + 8)};
    }
    case 3: {
      if (body.size() < COMMAND_FIXED) return std::nullopt;
      auto name = string_at(body, COMMAND_FIXED, wire::u16(p), wire::u16(p + 2));
      if (!name) return std::nullopt;
      return FileCommand{std::move(*name),  wire::t48(p + 4),  wire::u16(p + 10), wire::u32(p + 12),
                         wire::u32(p + 16), wire::u16(p + 20), wire::u16(p + 22), wire::u16(p + 24)};
    }
    case 4:
      if (body.size() < COMMAND_STATUS_FIXED) return std::nullopt;
      return FileCommandStatus{wire::u32(p),
                               wire::u32(p + 4),
                               wire::u16(p + 8),
                               wire::u16(p + 10),
                               p[12],
                               rest_text(body, COMMAND_STATUS_FIXED)};
    case 5: {
      if (body.size() < TRANSPORT_FIXED) return std::nullopt;
      const uint32_t block = wire::u32(p + 4);
      return FileTransport{wire::u32(p), block & BLOCK_MASK, (block & LAST_BLOCK) != 0,
                           std::vector<uint8_t>(body.begin() + TRANSPORT_FIXED, body.end())};
    }
    case 6: {
      if (body.size() < TRANSPORT_STATUS_FIXED) return std::nullopt;
      const uint32_t block = wire::u32(p + 4);
      return FileTransportStatus{wire::u32(p), block & BLOCK_MASK, (block & LAST_BLOCK) != 0, p[8],
                                 rest_text(body, TRANSPORT_STATUS_FIXED)};
    }
    case 7:
      if (auto d = read_descriptor(body)) return *d;
      return std::nullopt;
    default: return std::nullopt;
  }
}

Result<FileObjects> read_file_objects(std::span<const uint8_t> objects) {
  FileObjects found;
  ObjectHeaderReader reader(objects);
  while (!reader.done()) {
    auto header = reader.next();
    if (!header) return header.error();
    if (header->group != FILE_GROUP) {
      found.others = true;
      continue;
    }
    if (header->qualifier != qualifier::UINT16_FREE_FORMAT) continue;  // g70v0 in a request echo
    auto object = decode_file_object(header->variation, header->objects);
    if (!object)
      return ParseError{ParseErrorCode::OBJECTS_TRUNCATED,
                        header->header_index,
                        header->offset,
                        header->group,
                        header->variation,
                        header->qualifier};
    found.objects.push_back(std::move(*object));
  }
  return found;
}

std::optional<std::vector<FileInfo>> parse_directory(std::span<const uint8_t> data) {
  std::vector<FileInfo> entries;
  size_t pos = 0;
  while (pos < data.size()) {
    const auto rest = data.subspan(pos);
    if (rest.size() < DESCRIPTOR_FIXED || wire::u16(rest.data()) != DESCRIPTOR_FIXED) return std::nullopt;
    const size_t length = DESCRIPTOR_FIXED + size_t{wire::u16(rest.data() + 2)};
    if (length > rest.size()) return std::nullopt;
    auto d = read_descriptor(rest.first(length));
    if (!d) return std::nullopt;
    entries.push_back(std::move(d->info));
    pos += length;
  }
  return entries;
}

std::vector<uint8_t> encode_directory(std::span<const FileInfo> entries) {
  std::vector<uint8_t> out;
  ObjectWriter w(out);
  for (const auto& e : entries) write_descriptor(w, e, 0);
  return out;
}

}  // namespace dnp3::app

namespace dnp3 {

const char* FileStatusToString(FileStatus status) {
  switch (status) {
    case FileStatus::SUCCESS: return "SUCCESS";
    case FileStatus::PERMISSION_DENIED: return "PERMISSION_DENIED";
    case FileStatus::INVALID_MODE: return "INVALID_MODE";
    case FileStatus::FILE_NOT_FOUND: return "FILE_NOT_FOUND";
    case FileStatus::FILE_LOCKED: return "FILE_LOCKED";
    case FileStatus::TOO_MANY_OPEN: return "TOO_MANY_OPEN";
    case FileStatus::INVALID_HANDLE: return "INVALID_HANDLE";
    case FileStatus::WRITE_BLOCK_SIZE: return "WRITE_BLOCK_SIZE";
    case FileStatus::COMM_LOST: return "COMM_LOST";
    case FileStatus::CANNOT_ABORT: return "CANNOT_ABORT";
    case FileStatus::NOT_OPENED: return "NOT_OPENED";
    case FileStatus::HANDLE_EXPIRED: return "HANDLE_EXPIRED";
    case FileStatus::BUFFER_OVERRUN: return "BUFFER_OVERRUN";
    case FileStatus::FATAL: return "FATAL";
    case FileStatus::BLOCK_SEQ: return "BLOCK_SEQ";
    case FileStatus::UNDEFINED: break;
  }
  return "UNDEFINED";
}

const char* FileStepToString(FileStep step) {
  switch (step) {
    case FileStep::AUTHENTICATE: return "authenticate";
    case FileStep::OPEN: return "open";
    case FileStep::READ: return "read";
    case FileStep::WRITE: return "write";
    case FileStep::CLOSE: return "close";
    case FileStep::ABORT: return "abort";
    case FileStep::DELETE: return "delete";
    case FileStep::INFO: return "info";
  }
  return "open";
}

}  // namespace dnp3
