// SPDX-License-Identifier: Apache-2.0
// The file procedures as chains of steps: [AUTHENTICATE_FILE] OPEN_FILE, blocks, CLOSE_FILE (or
// ABORT_FILE when the transfer stops early); DELETE_FILE; GET_FILE_INFO.
#include <algorithm>
#include <atomic>

#include "master/file_tasks.h"

namespace dnp3 {

namespace {

using app::FileObject;
using app::FunctionCode;

// Request IDs tell the answers to deferred requests apart; any value will do for the outstation.
uint16_t next_request_id() {
  // Shared by all procedures and threads. Relaxed order is enough because only the uniqueness of
  // the number counts; after 65535 it wraps to 0, so an ID repeats after 65536 procedures.
  static std::atomic<uint16_t> id{1};
  return id.fetch_add(1, std::memory_order_relaxed);
}

template <class T>
const T* as(const FileObject& o) {
  return std::get_if<T>(&o);
}

FileWaits::Match command_status_for(uint16_t request_id) {
  return [request_id](const FileObject& o) {
    const auto* s = as<app::FileCommandStatus>(o);
    return s && s->request_id == request_id;
  };
}

// A read is answered with the data block itself, and a write, or a read that went wrong, with a
// status. Both must name the same handle and block, so an answer for another block or file is not
// taken.
FileWaits::Match block_for(uint32_t handle, uint32_t block) {
  return [handle, block](const FileObject& o) {
    if (const auto* t = as<app::FileTransport>(o)) return t->handle == handle && t->block == block;
    const auto* s = as<app::FileTransportStatus>(o);
    return s && s->handle == handle && s->block == block;
  };
}

// Runs one file operation as a chain of queue tasks. Each step submits one request and names the
// function to call with its answer, so at most one request of a procedure is pending. A chain ends
// in done(), reached directly or through failed() or abort().
class FileProcedure : public std::enable_shared_from_this<FileProcedure> {
 public:
  enum class Kind { READ, WRITE, DELETE, INFO };
  using Finish = std::function<void(const FileResult&, const std::optional<FileInfo>&)>;

  FileProcedure(Kind kind, SubmitTask submit, FileRequest request, std::shared_ptr<IFileTransferHandler> handler,
                Finish finish)
      : kind_(kind),
        submit_(std::move(submit)),
        request_(std::move(request)),
        handler_(std::move(handler)),
        finish_(std::move(finish)),
        request_id_(next_request_id()) {}

  void start() {
    if (kind_ == Kind::INFO) return info();
    // Key 0 stands for no authentication; either a user or a password is enough to ask for a key
    // first.
    if (request_.user.empty() && request_.password.empty()) return after_key(0);
    authenticate();
  }

 private:
  using Next = std::function<void(const FileObject&)>;

  void step(FileStep at, const char* name, FunctionCode function, FileObject object, FileWaits::Match match,
            Next next) {
    step_ = at;
    // The copy in the answer callback is what keeps the procedure alive between steps. The
    // handlers passed as next capture a bare this and rely on it, so the object must be owned by a
    // shared_ptr, as run() sees to.
    auto self = shared_from_this();
    submit_(make_file_step_task(name, function, std::move(object), std::move(match),
                                to_millis(request_.deferredTimeout),
                                [self, next = std::move(next)](const FileAnswer& answer) {
                                  // Past this check next has an object that match accepted, which
                                  // is why the handlers dereference as<T>() without a null test
                                  // where match admits a single type.
                                  if (answer.summary != TaskCompletion::SUCCESS || !answer.object)
                                    return self->failed(answer.summary);
                                  next(*answer.object);
                                }));
  }

  void authenticate() {
    step(
        FileStep::AUTHENTICATE, "Authenticate File", FunctionCode::AUTHENTICATE_FILE,
        app::FileAuth{request_.user, request_.password, 0},
        [](const FileObject& o) { return as<app::FileAuth>(o) != nullptr; },
        [this](const FileObject& o) {
          const uint32_t key = as<app::FileAuth>(o)->key;
          // A zero key is the outstation's refusal and carries no status code, so it is recorded
          // in a flag of its own.
          if (key == 0) {
            result_.refused = true;
            return done();
          }
          after_key(key);
        });
  }

  void after_key(uint32_t key) {
    key_ = key;
    if (kind_ == Kind::DELETE) return remove();
    open();
  }

  void open() {
    app::FileCommand command;
    command.name = request_.path;
    command.key = key_;
    command.max_block = request_.maxBlockSize;
    command.request_id = request_id_;
    if (kind_ == Kind::WRITE) {
      command.mode = static_cast<uint16_t>(request_.mode == FileMode::APPEND ? FileMode::APPEND : FileMode::WRITE);
      command.size = request_.size;
      command.permissions = request_.permissions;
    } else {
      command.mode = static_cast<uint16_t>(FileMode::READ);
    }
    step(FileStep::OPEN, "Open File", FunctionCode::OPEN_FILE, command, command_status_for(request_id_),
         [this](const FileObject& o) {
           const auto& s = *as<app::FileCommandStatus>(o);
           if (!status_ok(s.status, s.text)) return done();
           handle_ = s.handle;
           // The smaller limit wins, and 0 from the outstation leaves the requested one: 2048
           // asked and 1024 answered gives 1024, 2048 asked and 0 answered gives 2048.
           block_size_ = s.max_block == 0 ? request_.maxBlockSize : std::min(s.max_block, request_.maxBlockSize);
           open_ = true;
           if (handler_) handler_->OnOpened(s.size, block_size_);
           if (kind_ == Kind::WRITE) write_next();
           else read_next();
         });
  }

  void read_next() {
    step(FileStep::READ, "Read File Block", FunctionCode::READ, app::FileTransport{handle_, block_, false, {}},
         block_for(handle_, block_), [this](const FileObject& o) {
           if (const auto* s = as<app::FileTransportStatus>(o)) {
             status_ok(s->status, s->text);
             return abort();
           }
           const auto& t = *as<app::FileTransport>(o);
           // Counted before the handler is asked, so the total includes a block it refuses.
           result_.bytes += t.data.size();
           if (handler_ && !handler_->OnBlock(t.data)) {
             result_.aborted = true;
             return abort();
           }
           if (t.last) return close();
           ++block_;
           read_next();
         });
  }

  void write_next() {
    app::FileTransport t{handle_, block_, false, {}};
    // The handler fills in the data and the last flag; false stops the transfer, which is reported
    // as aborted rather than failed.
    if (handler_ && !handler_->NextBlock(block_size_, t.data, t.last)) {
      result_.aborted = true;
      return abort();
    }
    if (!handler_) t.last = true;
    // Data beyond the agreed size is cut off and not sent later, so the handler has to keep to the
    // size it is given.
    if (t.data.size() > block_size_) t.data.resize(block_size_);
    // Both values are read before t is moved into the request; the size is added to the total only
    // once the outstation accepts the block. Blocks of 1024, 1024 and 100 octets go out as numbers
    // 0, 1 and 2 and add up to 2148.
    const size_t written = t.data.size();
    const bool last = t.last;
    step(FileStep::WRITE, "Write File Block", FunctionCode::WRITE, std::move(t), block_for(handle_, block_),
         [this, written, last](const FileObject& o) {
           const auto* s = as<app::FileTransportStatus>(o);
           // block_for() also matches a data block, which does not acknowledge a write.
           if (!s) return failed(TaskCompletion::FAILURE_BAD_RESPONSE);
           if (!status_ok(s->status, s->text)) return abort();
           result_.bytes += written;
           if (last) return close();
           ++block_;
           write_next();
         });
  }

  // open_ stays set until the answer comes, so a close that times out leads through failed() to an
  // abort, while a close answered with an error status just ends with that status.
  void close() {
    step(FileStep::CLOSE, "Close File", FunctionCode::CLOSE_FILE, handle_status(), command_status_for(request_id_),
         [this](const FileObject& o) {
           open_ = false;
           const auto& s = *as<app::FileCommandStatus>(o);
           status_ok(s.status, s.text);
           done();
         });
  }

  // Ends an open transfer without saving; the result keeps what stopped it.
  void abort() {
    // Cleared first, and the answer is ignored below, so a failing abort goes to done() and cannot
    // start another. Sending the abort does not go through step(), so the result names the step
    // that was stopped, such as READ.
    open_ = false;
    const auto stopped_at = step_;
    auto self = shared_from_this();
    submit_(make_file_step_task("Abort File", FunctionCode::ABORT_FILE, handle_status(),
                                command_status_for(request_id_), to_millis(request_.deferredTimeout),
                                [self, stopped_at](const FileAnswer&) {
                                  self->step_ = stopped_at;
                                  self->done();
                                }));
  }

  void remove() {
    app::FileCommand command;
    command.name = request_.path;
    command.key = key_;
    command.mode = static_cast<uint16_t>(FileMode::NONE);
    command.request_id = request_id_;
    step(FileStep::DELETE, "Delete File", FunctionCode::DELETE_FILE, command, command_status_for(request_id_),
         [this](const FileObject& o) {
           const auto& s = *as<app::FileCommandStatus>(o);
           status_ok(s.status, s.text);
           done();
         });
  }

  void info() {
    app::FileDescriptor asked{FileInfo{request_.path, 0, 0, 0, 0}, request_id_};
    step(
        FileStep::INFO, "Get File Info", FunctionCode::GET_FILE_INFO, asked,
        [id = request_id_](const FileObject& o) {
          if (const auto* d = as<app::FileDescriptor>(o)) return d->request_id == id;
          // A missing file may be answered with a status instead.
          return as<app::FileCommandStatus>(o) != nullptr;
        },
        [this](const FileObject& o) {
          if (const auto* s = as<app::FileCommandStatus>(o)) {
            if (status_ok(s->status, s->text)) result_.status = FileStatus::UNDEFINED;  // a status, no descriptor
            return done();
          }
          // The one place that sets info_; every other outcome passes an empty optional to
          // finish_.
          info_ = as<app::FileDescriptor>(o)->info;
          done();
        });
  }

  app::FileCommandStatus handle_status() const { return app::FileCommandStatus{handle_, 0, 0, request_id_, 0, {}}; }

  // Writes to result_ only on a nonzero status, so a later good answer does not erase an earlier
  // error.
  bool status_ok(uint8_t status, const std::string& text) {
    if (status == 0) return true;
    result_.status = static_cast<FileStatus>(status);
    result_.text = text;
    return false;
  }

  void failed(TaskCompletion summary) {
    result_.summary = summary;
    // With the link up, an open file is not left to the outstation's inactivity timer.
    if (open_ && summary != TaskCompletion::FAILURE_NO_COMMS) return abort();
    done();
  }

  void done() {
    result_.step = step_;
    // Moved out and cleared first, so it can run only once; a moved-from std::function is not
    // guaranteed to be empty, hence the explicit nullptr.
    auto finish = std::move(finish_);
    finish_ = nullptr;
    if (finish) finish(result_, info_);
    if (handler_) handler_->OnDone(result_);
  }

  const Kind kind_;
  SubmitTask submit_;
  FileRequest request_;
  std::shared_ptr<IFileTransferHandler> handler_;
  Finish finish_;
  const uint16_t request_id_;
  FileResult result_;
  FileStep step_ = FileStep::OPEN;
  std::optional<FileInfo> info_;
  uint32_t key_ = 0;
  uint32_t handle_ = 0;
  uint32_t block_ = 0;
  uint16_t block_size_ = 0;
  // True from a good OPEN answer until the CLOSE answer or the start of an abort.
  bool open_ = false;
};

// Collects a directory's data up to its limit.
class DirectorySink final : public IFileTransferHandler {
 public:
  DirectorySink(uint32_t limit, DirectoryCallbackT callback) : limit_(limit), callback_(std::move(callback)) {}
  bool OnBlock(std::span<const uint8_t> data) override {
    // The inner min keeps the subtraction from wrapping below zero. With a limit of 100 and 90
    // octets stored, 10 more are taken and 11 are refused.
    if (data.size() > limit_ - std::min<size_t>(limit_, data_.size())) {
      too_long_ = true;
      return false;
    }
    data_.insert(data_.end(), data.begin(), data.end());
    return true;
  }
  void OnDone(const FileResult& result) override {
    if (!callback_) return;
    FileResult r = result;
    std::vector<FileInfo> entries;
    if (too_long_) {
      // The abort came from the sink's own refusal, not from the user, so it is turned into a
      // failure with a reason.
      r.aborted = false;
      r.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
      r.text = "listing longer than " + std::to_string(limit_) + " octets";
    } else if (r.ok()) {
      auto parsed = app::parse_directory(data_);
      if (parsed) entries = std::move(*parsed);
      else r.summary = TaskCompletion::FAILURE_BAD_RESPONSE;
    }
    callback_(r, entries);
  }

 private:
  uint32_t limit_;
  DirectoryCallbackT callback_;
  std::vector<uint8_t> data_;
  bool too_long_ = false;
};

void run(FileProcedure::Kind kind, SubmitTask submit, FileRequest request,
         std::shared_ptr<IFileTransferHandler> handler, FileProcedure::Finish finish = {}) {
  std::make_shared<FileProcedure>(kind, std::move(submit), std::move(request), std::move(handler), std::move(finish))
      ->start();
}

}  // namespace

void start_file_read(SubmitTask submit, FileRequest request, std::shared_ptr<IFileTransferHandler> handler) {
  run(FileProcedure::Kind::READ, std::move(submit), std::move(request), std::move(handler));
}

void start_file_write(SubmitTask submit, FileRequest request, std::shared_ptr<IFileTransferHandler> handler) {
  run(FileProcedure::Kind::WRITE, std::move(submit), std::move(request), std::move(handler));
}

void start_directory_read(SubmitTask submit, FileRequest request, DirectoryCallbackT callback) {
  auto sink = std::make_shared<DirectorySink>(request.maxDirectoryBytes, std::move(callback));
  run(FileProcedure::Kind::READ, std::move(submit), std::move(request), std::move(sink));
}

void start_file_info(SubmitTask submit, FileRequest request, FileInfoCallbackT callback) {
  run(FileProcedure::Kind::INFO, std::move(submit), std::move(request), nullptr,
      [callback = std::move(callback)](const FileResult& r, const std::optional<FileInfo>& info) {
        // Without a descriptor the callback gets a default FileInfo, so it has to check the result
        // first.
        if (callback) callback(r, info.value_or(FileInfo{}));
      });
}

void start_file_delete(SubmitTask submit, FileRequest request, FileCallbackT callback) {
  run(FileProcedure::Kind::DELETE, std::move(submit), std::move(request), nullptr,
      [callback = std::move(callback)](const FileResult& r, const std::optional<FileInfo>&) {
        if (callback) callback(r);
      });
}

}  // namespace dnp3
