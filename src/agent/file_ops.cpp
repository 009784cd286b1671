// SPDX-License-Identifier: Apache-2.0
// An outstation's files by DNP3 file transfer: "file_list", "file_info", "file_read", "file_write"
// and "file_delete". The transfer runs on the DNP3 worker thread, block after block; the operation
// waits on the loop until it has ended. Local files live below -files-dir only.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <variant>

#include "agent/file_progress.h"
#include "agent/op_call.h"
#include "agent/request_members.h"
#include "files/beneath.h"

namespace {

// Longest outstation file name taken, and longest user name or password.
constexpr size_t MAX_PATH = 1024;
constexpr size_t MAX_CREDENTIAL = 255;
// file_read without "to" answers the data in base64, up to this many octets.
constexpr uint64_t BASE64_LIMIT = 1 << 20;
// How often the operation looks whether its transfer has ended, and how long it waits at most (each
// step of a transfer has its own timeout; this only bounds what no step should reach).
constexpr std::chrono::milliseconds POLL_STEP{10};
constexpr std::chrono::hours WAIT_LIMIT{4};

const char* const NO_FILES_DIR = "The agent has no -files-dir for local files";

struct FileParams {
  dnp3::FileRequest request;
  // Empty when the member is absent or the operation takes no local file.
  std::optional<std::string> local;  // "to" or "from"
};

std::optional<std::string> optional_text(const json::Object& params, std::string_view name, size_t max,
                                         std::string& error) {
  const json::Value& v = member(params, name);
  // nullopt has two meanings: absent, with `error` untouched, or refused, with `error` set.
  // Callers have to look at `error` to tell them apart.
  if (v.is_null()) return std::nullopt;
  if (!v.is_string() || v.as_string().size() > max) {
    error = "The \"" + std::string(name) + "\" must be a string of at most " + std::to_string(max) + " characters";
    return std::nullopt;
  }
  return v.as_string();
}

// "path", "user" and "password", and the local file's member when `local` names one.
std::variant<FileParams, std::string> parse_params(const json::Object& params, std::string_view local = {}) {
  std::string error;
  FileParams p;
  const auto path = optional_text(params, "path", MAX_PATH, error);
  if (!error.empty()) return error;
  if (!path || path->empty()) return std::string("The \"params\" need a \"path\": the outstation's name of the file");
  p.request.path = *path;
  const auto user = optional_text(params, "user", MAX_CREDENTIAL, error);
  const auto password = optional_text(params, "password", MAX_CREDENTIAL, error);
  // One check serves both members, since optional_text() never clears an error set by an earlier
  // call.
  if (!error.empty()) return error;
  p.request.user = user.value_or("");
  p.request.password = password.value_or("");
  if (!local.empty()) {
    p.local = optional_text(params, local, MAX_PATH, error);
    if (!error.empty()) return error;
    if (p.local) {
      // Refused by its form alone, before any file is touched; the operations open or create the
      // file later, relative to the root of -files-dir.
      if (const auto why = files::refuse_relative(*p.local))
        return "The \"" + std::string(local) + "\" must name a file below -files-dir, not " + *why;
    }
  }
  return p;
}

std::string permissions_text(uint16_t permissions) {
  char buf[8];
  // Only the nine permission bits are shown, in octal with leading zeros: 420 becomes "0644". Four
  // digits and the ending zero fit the buffer.
  std::snprintf(buf, sizeof buf, "%04o", permissions & 0777);
  return buf;
}

json::Value entry_json(const dnp3::FileInfo& info) {
  // Types other than 0 and 1 are still listed, as "reserved", so one odd entry does not fail a
  // whole listing.
  const char* type = info.type == 0 ? "directory" : info.type == 1 ? "file" : "reserved";
  return json::Object{{"name", info.name},
                      {"type", type},
                      {"size", info.size},
                      {"time", info.created},
                      {"permissions", permissions_text(info.permissions)}};
}

// Why a transfer did not succeed, in words.
std::string failure_text(const dnp3::FileResult& r) {
  const std::string step = dnp3::FileStepToString(r.step);
  // Only at these two steps is file data on its way, so only their failures are worded as an
  // aborted transfer.
  const bool moving = r.step == dnp3::FileStep::READ || r.step == dnp3::FileStep::WRITE;
  if (r.summary == dnp3::TaskCompletion::FAILURE_NO_COMMS) {
    return moving ? "The link to the outstation dropped at " + step + ": the transfer was aborted"
                  : "No link to the outstation at " + step;
  }
  // Comes before the general summary text, which would hide that the user and password were the
  // reason.
  if (r.refused) return "The outstation refused the user and password";
  if (r.summary != dnp3::TaskCompletion::SUCCESS) {
    std::string text = step + ": " + dnp3::TaskCompletionToString(r.summary);
    if (!r.text.empty()) text += " (" + r.text + ")";  // a listing past its limit
    return moving ? text + ": the transfer was aborted" : text;
  }
  // Here the exchange itself went through, and it is the outstation's file status that says no.
  if (r.status != dnp3::FileStatus::SUCCESS) {
    std::string text = step + ": " + dnp3::FileStatusToString(r.status);
    if (!r.text.empty()) text += " (" + r.text + ")";
    return text;
  }
  // Left for a result that is not ok() although neither its summary nor its status names a
  // failure.
  return "The transfer was aborted at " + step;
}

// What the worker thread hands the operation.
struct Outcome {
  // Guards the members below. The worker's callback and the waiting operation share the Outcome
  // through a shared_ptr, so a transfer that ends after the operation gave up still writes to live
  // memory.
  std::mutex lock;
  std::optional<dnp3::FileResult> result;
  dnp3::FileInfo info;
  std::vector<dnp3::FileInfo> entries;
  std::vector<uint8_t> data;
  std::string local_error;  // the local file failed: why

  bool done() {
    // Once this is true the other members are in place too, because the callbacks fill them before
    // they call finish().
    std::lock_guard guard(lock);
    return result.has_value();
  }
  void finish(const dnp3::FileResult& r) {
    // Takes the lock itself, and std::mutex is not recursive: a caller must have let go of it
    // first.
    std::lock_guard guard(lock);
    result = r;
  }
};

// Receives a file being read, block by block, either into a local file through `writer_` or into
// memory for a base64 reply. A false from OnBlock stops the transfer, and the reason waits in
// `local_error_` until OnDone hands it over.
class ReadSink final : public dnp3::IFileTransferHandler {
 public:
  ReadSink(std::shared_ptr<Outcome> outcome, std::shared_ptr<FileProgress> progress,
           std::optional<files::BeneathWriter> writer)
      : outcome_(std::move(outcome)), progress_(std::move(progress)), writer_(std::move(writer)) {}

  void OnOpened(uint32_t size, uint16_t) override { progress_->size = size; }
  bool OnBlock(std::span<const uint8_t> data) override {
    progress_->bytes += data.size();
    if (writer_) {
      // The writer reports failure as a negative errno value, which local_failure() turns back for
      // strerror.
      if (const int r = writer_->write(data.data(), data.size()); r < 0) return local_failure(r);
      return true;
    }
    // Tested before the block is kept, so memory stays within the limit: a file of exactly 1048576
    // octets passes, one octet more is refused.
    if (data_.size() + data.size() > BASE64_LIMIT) {
      local_error_ =
          "The file is larger than " + std::to_string(BASE64_LIMIT) + " octets: read it with \"to\" into -files-dir";
      return false;
    }
    data_.insert(data_.end(), data.begin(), data.end());
    return true;
  }
  void OnDone(const dnp3::FileResult& result) override {
    if (writer_) {
      // The local file is committed only when the transfer succeeded and no write failed. A failed
      // commit sets `local_error_`, which fails the operation although the outstation's side went
      // well.
      if (result.ok() && local_error_.empty()) {
        if (const int r = writer_->commit(); r < 0) local_failure(r);
      }
      writer_->discard();
    }
    {
      // The braces end the lock before finish() takes it again. Data and error go in first, since
      // the operation may answer as soon as the result is there.
      std::lock_guard guard(outcome_->lock);
      outcome_->data = std::move(data_);
      outcome_->local_error = local_error_;
    }
    outcome_->finish(result);
  }

 private:
  bool local_failure(int error) {
    local_error_ = std::string("The local file cannot be written: ") + std::strerror(-error);
    return false;
  }
  std::shared_ptr<Outcome> outcome_;
  std::shared_ptr<FileProgress> progress_;
  std::optional<files::BeneathWriter> writer_;
  std::vector<uint8_t> data_;
  std::string local_error_;
};

// Feeds a local file to the outstation in blocks. It owns `fd` from construction on and closes it
// when destroyed, so the descriptor lasts as long as the transfer holds the handler.
class WriteSource final : public dnp3::IFileTransferHandler {
 public:
  WriteSource(std::shared_ptr<Outcome> outcome, std::shared_ptr<FileProgress> progress, int fd, uint64_t size)
      : outcome_(std::move(outcome)), progress_(std::move(progress)), fd_(fd), size_(size) {}
  ~WriteSource() override { ::close(fd_); }

  bool NextBlock(size_t max, std::vector<uint8_t>& data, bool& last) override {
    // Never asks for more than the size announced at the start, so octets appended to the local
    // file meanwhile are not sent.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(max, size_ - sent_));
    data.resize(want);
    size_t got = 0;
    // read() may return less than asked for or be interrupted by a signal, so it is repeated until
    // the block is full or the file ends.
    while (got < data.size()) {
      const ssize_t n = ::read(fd_, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        local_error_ = std::string("The local file cannot be read: ") + std::strerror(errno);
        return false;
      }
      if (n == 0) break;  // it shrank meanwhile: what there is goes
      got += static_cast<size_t>(n);
    }
    data.resize(got);
    sent_ += got;
    progress_->bytes = sent_;
    // A file of 5000 octets with `max` 2048 goes as 2048, 2048 and 904, the third being last. If
    // it shrank to 3000, the second block gets only 952 and ends the transfer. An empty file sends
    // one empty last block.
    last = sent_ == size_ || got < want;
    return true;
  }
  void OnDone(const dnp3::FileResult& result) override {
    {
      std::lock_guard guard(outcome_->lock);
      outcome_->local_error = local_error_;
    }
    outcome_->finish(result);
  }

 private:
  std::shared_ptr<Outcome> outcome_;
  std::shared_ptr<FileProgress> progress_;
  int fd_;
  uint64_t size_;
  uint64_t sent_ = 0;
  std::string local_error_;
};

std::string base64(const std::vector<uint8_t>& data) {
  // Every started group of 3 octets takes 4 characters, and EVP_EncodeBlock adds a zero octet,
  // hence the 1: 4 octets need 9. The resize below drops that zero, as the returned length does
  // not count it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The reply of a transfer that ended, `success` making the reply of one that succeeded.
template <class F>
Reply answer(const OpCall& call, Outcome& outcome, F success) {
  // Held while `success` builds the reply, so a transfer ending late cannot change the outcome
  // halfway.
  std::lock_guard guard(outcome.lock);
  if (!outcome.result) return call.failed("The transfer did not end");
  // Looked at before the result: a local failure is what stopped the transfer, or came at commit
  // after a good result, and the result alone would not tell why.
  if (!outcome.local_error.empty()) return call.failed(outcome.local_error);
  if (!outcome.result->ok()) return call.failed(failure_text(*outcome.result));
  return success(outcome);
}

}  // namespace

Task op_file_list(OpCall call) {
  auto parsed = parse_params(call.params);
  if (auto* bad = std::get_if<std::string>(&parsed)) co_return call.failed(*bad);
  auto p = std::get<FileParams>(std::move(parsed));
  auto outcome = std::make_shared<Outcome>();
  call.master->stack().ReadDirectory(p.request,
                                     [outcome](const dnp3::FileResult& r, const std::vector<dnp3::FileInfo>& entries) {
                                       {
                                         // This runs on the worker thread. The entries are copied
                                         // in under the lock, which is released before finish()
                                         // takes it.
                                         std::lock_guard guard(outcome->lock);
                                         outcome->entries = entries;
                                       }
                                       outcome->finish(r);
                                     });
  // Sleeping through the loop leaves it free for other requests. Time is counted in steps, not
  // read from a clock, so the limit is 1440000 turns of 10 ms; past it answer() finds no result
  // and says so.
  for (auto waited = std::chrono::milliseconds(0); !outcome->done() && waited < WAIT_LIMIT; waited += POLL_STEP)
    co_await call.ctx.waits.sleep(POLL_STEP);
  co_return answer(call, *outcome, [&](Outcome& o) {
    json::Array list;
    list.reserve(o.entries.size());
    for (const auto& e : o.entries) list.push_back(entry_json(e));
    return Reply::success(json::Object{{"path", p.request.path}, {"entries", std::move(list)}});
  });
}

Task op_file_info(OpCall call) {
  auto parsed = parse_params(call.params);
  if (auto* bad = std::get_if<std::string>(&parsed)) co_return call.failed(*bad);
  auto p = std::get<FileParams>(std::move(parsed));
  auto outcome = std::make_shared<Outcome>();
  call.master->stack().GetFileInfo(p.request, [outcome](const dnp3::FileResult& r, const dnp3::FileInfo& info) {
    {
      // The info is stored before finish() makes the result visible, as the operation reads both
      // once done() is true.
      std::lock_guard guard(outcome->lock);
      outcome->info = info;
    }
    outcome->finish(r);
  });
  for (auto waited = std::chrono::milliseconds(0); !outcome->done() && waited < WAIT_LIMIT; waited += POLL_STEP)
    co_await call.ctx.waits.sleep(POLL_STEP);
  co_return answer(call, *outcome, [](Outcome& o) { return Reply::success(entry_json(o.info)); });
}

Task op_file_read(OpCall call) {
  auto parsed = parse_params(call.params, "to");
  if (auto* bad = std::get_if<std::string>(&parsed)) co_return call.failed(*bad);
  auto p = std::get<FileParams>(std::move(parsed));
  // Stays empty without "to", which makes ReadSink collect the data in memory.
  std::optional<files::BeneathWriter> writer;
  if (p.local) {
    if (!call.ctx.files_dir) co_return call.failed(NO_FILES_DIR);
    writer.emplace();
    // Created before the outstation is asked for anything, so a bad "to" fails at once and costs
    // no transfer.
    if (const int r = writer->create(call.ctx.files_dir->root(), *p.local); r < 0)
      co_return call.failed("The \"to\" cannot be created below -files-dir: " + std::string(std::strerror(-r)));
  }
  auto outcome = std::make_shared<Outcome>();
  auto progress = track_file_transfer(*call.oid, "file_read", p.request.path);
  // The writer moves into the sink, which commits or discards it on the worker thread; the
  // operation does not touch it again.
  call.master->stack().ReadFile(p.request, std::make_shared<ReadSink>(outcome, progress, std::move(writer)));
  for (auto waited = std::chrono::milliseconds(0); !outcome->done() && waited < WAIT_LIMIT; waited += POLL_STEP)
    co_await call.ctx.waits.sleep(POLL_STEP);
  co_return answer(call, *outcome, [&](Outcome& o) {
    // With a local file `o.data` stays empty, so the size comes from the octets counted on the
    // way.
    if (p.local)
      return Reply::success(json::Object{{"path", p.request.path}, {"to", *p.local}, {"size", progress->bytes.load()}});
    return Reply::success(json::Object{{"path", p.request.path}, {"size", o.data.size()}, {"base64", base64(o.data)}});
  });
}

Task op_file_write(OpCall call) {
  auto parsed = parse_params(call.params, "from");
  if (auto* bad = std::get_if<std::string>(&parsed)) co_return call.failed(*bad);
  auto p = std::get<FileParams>(std::move(parsed));
  if (!call.ctx.files_dir) co_return call.failed(NO_FILES_DIR);
  if (!p.local) co_return call.failed("The \"params\" need a \"from\": a file below -files-dir");
  const json::Value& mode = member(call.params, "mode");
  if (!mode.is_null() && !(mode.is_string() && (mode.as_string() == "write" || mode.as_string() == "append")))
    co_return call.failed("The \"mode\" must be \"write\" or \"append\"");
  // An absent "mode" counts as "write"; other values were refused above.
  p.request.mode = mode.is_string() && mode.as_string() == "append" ? dnp3::FileMode::APPEND : dnp3::FileMode::WRITE;
  const int fd = files::open_beneath(call.ctx.files_dir->root(), *p.local, O_RDONLY);
  if (fd < 0)
    co_return call.failed("The \"from\" cannot be opened below -files-dir: " + std::string(std::strerror(-fd)));
  struct stat st {};
  // Only a regular file has a size to announce up front, and it has to fit the 32 bits of the
  // request: 4294967295 octets is the most.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
    ::close(fd);
    co_return call.failed("The \"from\" must be a file of at most 4 GiB");
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  p.request.size = static_cast<uint32_t>(size);
  // The local file's own permission bits go along with the request, without its type bits.
  p.request.permissions = static_cast<uint16_t>(st.st_mode & 0777);
  auto outcome = std::make_shared<Outcome>();
  auto progress = track_file_transfer(*call.oid, "file_write", p.request.path);
  // Known before the start here; a read learns its size only when the outstation has opened the
  // file.
  progress->size = size;
  // From here the WriteSource owns `fd`, and closing it here as well would close it twice.
  call.master->stack().WriteFile(p.request, std::make_shared<WriteSource>(outcome, progress, fd, size));
  for (auto waited = std::chrono::milliseconds(0); !outcome->done() && waited < WAIT_LIMIT; waited += POLL_STEP)
    co_await call.ctx.waits.sleep(POLL_STEP);
  co_return answer(call, *outcome, [&](Outcome&) {
    // Reports the octets handed over, which are fewer than `size` if the local file shrank
    // meanwhile.
    return Reply::success(json::Object{{"path", p.request.path}, {"from", *p.local}, {"size", progress->bytes.load()}});
  });
}

Task op_file_delete(OpCall call) {
  auto parsed = parse_params(call.params);
  if (auto* bad = std::get_if<std::string>(&parsed)) co_return call.failed(*bad);
  auto p = std::get<FileParams>(std::move(parsed));
  auto outcome = std::make_shared<Outcome>();
  // A deletion brings back nothing but its result, so there is no other member to fill first.
  call.master->stack().DeleteFile(p.request, [outcome](const dnp3::FileResult& r) { outcome->finish(r); });
  for (auto waited = std::chrono::milliseconds(0); !outcome->done() && waited < WAIT_LIMIT; waited += POLL_STEP)
    co_await call.ctx.waits.sleep(POLL_STEP);
  co_return answer(call, *outcome, [&](Outcome&) { return Reply::success(json::Object{{"path", p.request.path}}); });
}
