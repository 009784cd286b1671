// SPDX-License-Identifier: Apache-2.0
#pragma once
// Group 70 file objects: the free-format (qualifier 0x5B) objects of file transfer, their
// encoders, their decoders, and the run of g70v7 descriptors a directory's data is made of.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/app_header.h"
#include "app/parse_error.h"
#include "dnp3stack/files.h"

namespace dnp3::app {

constexpr uint8_t FILE_GROUP = 70;
// Bit 31 of a block number marks the last block.
constexpr uint32_t LAST_BLOCK = 0x80000000u;
// A block number has 31 bits.
constexpr uint32_t BLOCK_MASK = 0x7FFFFFFFu;

struct FileAuth {  // g70v2
  std::string user;
  std::string password;
  uint32_t key = 0;
};
struct FileCommand {  // g70v3: OPEN_FILE, DELETE_FILE
  std::string name;
  uint64_t created = 0;
  uint16_t permissions = 0;
  uint32_t key = 0;
  uint32_t size = 0;
  uint16_t mode = 0;
  uint16_t max_block = 0;
  uint16_t request_id = 0;
};
struct FileCommandStatus {  // g70v4
  uint32_t handle = 0;
  uint32_t size = 0;
  uint16_t max_block = 0;
  uint16_t request_id = 0;
  uint8_t status = 0;
  std::string text;
};
struct FileTransport {  // g70v5
  uint32_t handle = 0;
  uint32_t block = 0;  // the number, without the last-block bit
  bool last = false;
  std::vector<uint8_t> data;
};
struct FileTransportStatus {  // g70v6
  uint32_t handle = 0;
  uint32_t block = 0;
  bool last = false;
  uint8_t status = 0;
  std::string text;
};
struct FileDescriptor {  // g70v7: GET_FILE_INFO and directory entries
  FileInfo info;
  uint16_t request_id = 0;
};

using FileObject =
    std::variant<FileAuth, FileCommand, FileCommandStatus, FileTransport, FileTransportStatus, FileDescriptor>;

// The variation an object travels as (2..7).
uint8_t file_variation(const FileObject& object);

// The object's bytes after its size prefix.
std::vector<uint8_t> encode_file_object(const FileObject& object);
// A request [ctrl][func] + one header `46 vv 5B 01 size` + the object.
std::vector<uint8_t> file_request(uint8_t seq, FunctionCode function, const FileObject& object);
// The same header and object, appended to `out` (a response's objects).
void write_file_header(std::vector<uint8_t>& out, const FileObject& object);

// One object of variation `variation` from its bytes (after the size prefix); nothing when the
// bytes are too short, a string lies outside them, or the variation is not one of 2..7.
std::optional<FileObject> decode_file_object(uint8_t variation, std::span<const uint8_t> body);

// The group 70 objects of a fragment's object headers, in order; other groups are stepped over.
// An error when the headers cannot be walked or a g70 object cannot be decoded.
struct FileObjects {
  std::vector<FileObject> objects;
  bool others = false;  // headers of other groups were present
};
Result<FileObjects> read_file_objects(std::span<const uint8_t> objects);

// The descriptors of a directory's data (no size prefixes; each 20 + name octets); nothing when
// one is cut short or its name offset is not 20.
std::optional<std::vector<FileInfo>> parse_directory(std::span<const uint8_t> data);
// The directory data for `entries`, as an outstation sends it.
std::vector<uint8_t> encode_directory(std::span<const FileInfo> entries);

}  // namespace dnp3::app
