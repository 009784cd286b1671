// SPDX-License-Identifier: Apache-2.0
#include "records/event_writer.h"

#include <algorithm>
#include <utility>

#include <iostream>

namespace {

// CONFIRMs that went out wait at most this long for a commit to ride with; alone they cost a
// commit each for nothing the next start could not recover anyway.
constexpr std::chrono::milliseconds CONFIRM_IDLE{1000};
// Records one retention pass deletes in one transaction, so that queued fragments wait little.
constexpr uint64_t PRUNE_CHUNK = 20000;
// Over its size, the file is pruned to this share of it, so that it is not pruned at every commit.
constexpr uint64_t SIZE_TARGET_PERCENT = 90;
// Records of failed commits kept for the next: past it the oldest are let go (said through the report hook).
constexpr size_t MAX_RETRY_RECORDS = 1 << 20;
// After a failed commit, the next attempt waits this long.
constexpr std::chrono::seconds COMMIT_RETRY{1};
// Deleted outstations remembered to let go of their trailing fragments.
constexpr size_t MAX_REMEMBERED_REMOVALS = 4096;

}  // namespace

EventWriter::EventWriter(std::unique_ptr<EventDb> db, WriterOptions options)
    : db_(std::move(db)), options_(std::move(options)) {
  if (!options_.report) options_.report = [](const std::string& line) { std::cerr << line << '\n'; };
  thread_ = std::thread([this] { run(); });
}

EventWriter::~EventWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void EventWriter::enqueue(QueuedFragment fragment) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queued_.fragments.push_back(std::move(fragment));
  }
  wake_.notify_one();
}

void EventWriter::confirmed(int64_t oid, uint64_t seq) {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    first = queued_.confirms.empty();
    uint64_t& through = queued_.confirms[oid];
    through = std::max(through, seq);
    confirms_arrived_ = confirms_arrived_ || first;
  }
  if (first) wake_.notify_one();
}

void EventWriter::remove(int64_t oid) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queued_.removals.push_back(oid);
  }
  wake_.notify_one();
}

void EventWriter::flush() {
  std::unique_lock<std::mutex> guard(lock_);
  const uint64_t ticket = ++asked_;
  wake_.notify_one();
  flushed_.wait(guard, [&] { return done_ >= ticket; });
}

void EventWriter::on_age_pruned(std::function<void(uint64_t)> pruned) {
  std::lock_guard<std::mutex> guard(lock_);
  age_pruned_ = std::move(pruned);
}

EventWriter::Stats EventWriter::stats() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stats_;
}

void EventWriter::run() {
  auto next_age_prune = std::chrono::steady_clock::now();
  bool over_size = used_bytes() > options_.max_bytes;
  bool older_left = false;  // retention by age has more to delete
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    const auto due = [&] {
      return stopping_ || !queued_.fragments.empty() || !queued_.removals.empty() || asked_ > done_;
    };
    const auto now = std::chrono::steady_clock::now();
    if (now < retry_after_) {
      wake_.wait_until(guard, retry_after_, [&] { return stopping_; });
    } else if (!over_size && !older_left) {
      const auto deadline =
          std::min(next_age_prune, now + (queued_.confirms.empty() ? options_.prune_period : CONFIRM_IDLE));
      wake_.wait_until(guard, deadline, [&] { return due() || confirms_arrived_; });
      // Only the first CONFIRM mark: wait again, for at most as long as marks wait.
      if (std::exchange(confirms_arrived_, false) && !due() && std::chrono::steady_clock::now() < deadline) continue;
    }
    confirms_arrived_ = false;
    const bool stopping = stopping_;
    const uint64_t ticket = asked_;
    Work work;
    std::swap(work, queued_);
    guard.unlock();

    bool failed = false;
    if (!work.empty() || !retry_.empty()) failed = !commit(std::move(work));
    if (failed) retry_after_ = std::chrono::steady_clock::now() + COMMIT_RETRY;
    // One chunk of each retention per pass: fragments queued meanwhile are committed between chunks.
    if (older_left || std::chrono::steady_clock::now() >= next_age_prune || ticket > done_) {
      older_left = prune_chunk(true);
      if (!older_left) next_age_prune = std::chrono::steady_clock::now() + options_.prune_period;
    }
    over_size = used_bytes() > options_.max_bytes;
    if (over_size) over_size = prune_chunk(false);

    guard.lock();
    done_ = std::max(done_, ticket);
    flushed_.notify_all();
    // Stopping, a last commit that failed is not tried again: its CONFIRMs were given up.
    if (stopping && (queued_.empty() || failed)) break;
  }
}

std::string EventWriter::write(Work& work) {
  if (auto fault = db_->begin(); !fault.empty()) return fault;
  std::map<int64_t, uint64_t> last_seqs;
  for (auto* fragments : {&retry_, &work.fragments}) {
    for (const QueuedFragment& f : *fragments) {
      uint64_t seq = f.first_seq;
      for (const StoredEvent& e : f.records) {
        if (auto fault = db_->insert(f.oid, seq++, e); !fault.empty()) return fault;
      }
      if (!f.records.empty()) last_seqs[f.oid] = std::max(last_seqs[f.oid], seq - 1);
    }
  }
  for (const auto& [oid, seq] : last_seqs) {
    if (auto fault = db_->set_last_seq(oid, seq); !fault.empty()) return fault;
  }
  for (const auto& [oid, seq] : work.confirms) {
    if (auto fault = db_->set_confirmed(oid, seq); !fault.empty()) return fault;
  }
  for (int64_t oid : work.removals) {
    if (auto fault = db_->remove_run(oid); !fault.empty()) return fault;
  }
  if (options_.commit_delay.count() > 0) std::this_thread::sleep_for(options_.commit_delay);
  return db_->commit();
}

void EventWriter::report(const std::string& line) const { options_.report(line); }

uint64_t EventWriter::used_bytes() {
  try {
    return db_->used_bytes();
  } catch (const EventDbError& failure) {
    report(std::string("Error: ") + failure.what());
    return 0;
  }
}

bool EventWriter::commit(Work work) {
  // Records of deleted outstations are not stored, not even from an earlier failed commit or
  // queued after the deletion.
  for (int64_t oid : work.removals) {
    removed_.push_back(oid);
    if (removed_.size() > MAX_REMEMBERED_REMOVALS) removed_.pop_front();
  }
  const auto removed = [this](const QueuedFragment& f) {
    return std::find(removed_.begin(), removed_.end(), f.oid) != removed_.end();
  };
  if (!removed_.empty()) {
    std::erase_if(retry_, removed);
    std::erase_if(work.fragments, removed);
  }
  std::string fault;
  try {
    fault = write(work);
  } catch (const EventDbError& failure) {
    fault = failure.what();
  }
  if (fault.empty()) {
    retry_.clear();
    for (QueuedFragment& f : work.fragments) {
      if (f.hold) f.hold->Release(std::move(f.done));
    }
    return true;
  }
  db_->rollback();
  report("Error: events file " + db_->path() + ": " + fault + "; the CONFIRMs of " +
         std::to_string(work.fragments.size()) + " fragments are not sent (their events come again)");
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++stats_.failed_commits;
    // Confirms that did not reach the file are known again only at the next CONFIRM.
    for (const auto& [oid, seq] : work.confirms) {
      uint64_t& through = queued_.confirms[oid];
      through = std::max(through, seq);
    }
    queued_.removals.insert(queued_.removals.end(), work.removals.begin(), work.removals.end());
  }
  size_t kept = 0;
  for (const QueuedFragment& f : retry_) kept += f.records.size();
  for (QueuedFragment& f : work.fragments) {
    if (f.given_up) f.given_up();
    f.hold.reset();
    f.done = nullptr;
    f.given_up = nullptr;
    if (f.records.empty()) continue;
    kept += f.records.size();
    retry_.push_back(std::move(f));
  }
  while (kept > MAX_RETRY_RECORDS && !retry_.empty()) {
    kept -= retry_.front().records.size();
    report("Error: events file " + db_->path() + ": " + std::to_string(retry_.front().records.size()) +
           " records of outstation " + std::to_string(retry_.front().oid) + " are let go after failed commits");
    retry_.erase(retry_.begin());
  }
  return false;
}

bool EventWriter::prune_chunk(bool by_age) {
  const auto now_ms = options_.now_ms ? options_.now_ms : wall_clock_ms;
  std::string fault;
  uint64_t pruned = 0;
  bool more = false;
  uint64_t cutoff = 0;
  try {
    fault = db_->begin();
    if (fault.empty() && by_age) {
      const uint64_t keep = static_cast<uint64_t>(options_.keep.count());
      const uint64_t now = now_ms();
      cutoff = now > keep ? now - keep : 0;
      pruned = cutoff ? db_->prune_received_before(cutoff, PRUNE_CHUNK, fault) : 0;
      more = pruned == PRUNE_CHUNK;
    } else if (fault.empty()) {
      const uint64_t used = db_->used_bytes();
      const uint64_t target = options_.max_bytes / 100 * SIZE_TARGET_PERCENT;
      // Counting the records reads the whole index: once per time the file grows past its size.
      if (bytes_per_record_ == 0)
        bytes_per_record_ = std::max<uint64_t>(1, used / std::max<uint64_t>(1, db_->record_count()));
      const uint64_t excess = used > target ? (used - target) / bytes_per_record_ + 1 : 0;
      pruned = excess ? db_->prune_oldest(std::min(excess, PRUNE_CHUNK), fault) : 0;
      more = pruned > 0 && db_->used_bytes() > target;
      if (!more) bytes_per_record_ = 0;
    }
    if (fault.empty()) fault = db_->commit();
  } catch (const EventDbError& failure) {
    fault = failure.what();
  }
  if (!fault.empty()) {
    db_->rollback();
    report("Error: events file " + db_->path() + ": " + fault);
    return false;
  }
  std::function<void(uint64_t)> age_pruned;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stats_.pruned += pruned;
    // Once the chunks are through: memory then drops what the file no longer has.
    if (by_age && !more && cutoff) age_pruned = age_pruned_;
  }
  if (age_pruned) age_pruned(cutoff);
  return more;
}
