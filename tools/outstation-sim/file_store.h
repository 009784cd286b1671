// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulator's files (--files DIR): OPEN_FILE, READ and WRITE of blocks, CLOSE_FILE,
// ABORT_FILE, DELETE_FILE, GET_FILE_INFO and AUTHENTICATE_FILE over the files below DIR, and
// never outside it. A file without its owner's read bit refuses reading, one without its owner's
// write bit refuses writing and deletion (PERMISSION_DENIED, whoever runs the simulator).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "files/beneath.h"
#include "outstation/file_service.h"

namespace sim {

struct FileSettings {
  std::string folder;
  uint16_t block_size = 1024;  // the largest block the store agrees to
  // Set: OPEN_FILE and DELETE_FILE need the key AUTHENTICATE_FILE gives for this user and password.
  std::string user;
  std::string password;
};

class FileStore final : public dnp3::outstation::IFileService {
 public:
  // The store, or why the folder cannot be served.
  static std::variant<std::shared_ptr<FileStore>, std::string> open(const FileSettings& settings);
  ~FileStore() override;

  std::optional<dnp3::app::FileObject> answer(dnp3::app::FunctionCode function,
                                              const dnp3::app::FileObject& request) override;
  void on_connection_closed() override;

  // Files open at once; one more is refused with TOO_MANY_OPEN.
  static constexpr size_t MAX_OPEN = 16;
  // A directory listing stops after this many entries.
  static constexpr size_t MAX_ENTRIES = 4096;

 private:
  FileStore(FileSettings settings, int root);
  struct OpenFile {
    int fd = -1;
    bool writing = false;
    files::BeneathWriter writer;   // mode WRITE: the new content, named at CLOSE_FILE
    std::vector<uint8_t> listing;  // a directory's descriptors
    bool directory = false;
    uint64_t size = 0;
    uint16_t block_size = 0;
    uint32_t next_block = 0;  // writing
  };

  dnp3::app::FileAuth authenticate(const dnp3::app::FileAuth& request) const;
  dnp3::app::FileCommandStatus open_file(const dnp3::app::FileCommand& request);
  dnp3::app::FileCommandStatus close_file(const dnp3::app::FileCommandStatus& request, bool save);
  dnp3::app::FileCommandStatus delete_file(const dnp3::app::FileCommand& request);
  dnp3::app::FileObject info(const dnp3::app::FileDescriptor& request);
  dnp3::app::FileObject read_block(const dnp3::app::FileTransport& request);
  dnp3::app::FileTransportStatus write_block(const dnp3::app::FileTransport& request);
  std::vector<uint8_t> listing(int dir_fd) const;
  bool key_ok(uint32_t key) const;
  void drop(OpenFile& file);

  FileSettings settings_;
  int root_;
  uint32_t key_ = 0;
  std::map<uint32_t, OpenFile> open_;
  uint32_t next_handle_ = 0x1001;
};

}  // namespace sim
