// SPDX-License-Identifier: Apache-2.0
#pragma once
// The thread that writes the durable event records: the DNP3 worker only queues each received
// fragment's records with the hold on its CONFIRM; the writer stores everything queued in one
// transaction and, once it is committed, releases those CONFIRMs. It also records which CONFIRMs
// went out, deletes the records of deleted outstations, and applies retention (age and size).
//
// The queue needs no limit of its own: an outstation whose CONFIRM is held starts no new request,
// so it holds at most one fragment here, and a slow disk only makes outstations wait longer for
// their CONFIRMs. A commit that fails is reported, its CONFIRMs are given up (the outstations
// send those events again) and its records are stored with the next commit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dnp3stack/soe_handler.h"
#include "records/event_db.h"

struct WriterOptions {
  // Test hook (DNP3_AGENT_TEST_COMMIT_DELAY_MS): every commit waits this long first, as a slow
  // disk would make it.
  std::chrono::milliseconds commit_delay{0};
  // Retention: records received longer ago than this go (-events-keep).
  std::chrono::milliseconds keep{std::chrono::hours(24 * 30)};
  // Retention: past this many bytes in use, the oldest records go (-events-max-size).
  uint64_t max_bytes = uint64_t{1024} << 20;
  // How often retention by age runs.
  std::chrono::milliseconds prune_period{std::chrono::minutes(1)};
  // The clock of received times, ms since the Unix epoch (tests set their own).
  std::function<uint64_t()> now_ms;
  // Where the writer says what failed, one whole line each ("Error: events file ..."); unset,
  // standard error.
  std::function<void(const std::string& line)> report;
};

// One received fragment's records, numbered from `first_seq` (none when all were resends).
struct QueuedFragment {
  int64_t oid = 0;
  uint64_t first_seq = 0;
  std::vector<StoredEvent> records;
  // Released once the records are committed, with `done` for the stack to call.
  std::shared_ptr<dnp3::IConfirmHold> hold;
  std::function<void(bool sent)> done;
  // Called on the writer thread when the commit failed and the CONFIRM is given up.
  std::function<void()> given_up;
};

class EventWriter {
 public:
  EventWriter(std::unique_ptr<EventDb> db, WriterOptions options);
  // Commits what is queued, then ends the thread.
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Any thread.
  void enqueue(QueuedFragment fragment);
  // Every record of `oid` through `seq` had its CONFIRM sent; written with the next commit.
  void confirmed(int64_t oid, uint64_t seq);
  // Deletes every record of `oid`.
  void remove(int64_t oid);
  // Returns once everything asked before it was committed or failed, retention's pass included.
  void flush();
  // Called on the writer thread after retention by age deleted what was received before the time
  // it is given (ms since the Unix epoch).
  void on_age_pruned(std::function<void(uint64_t received_ms)> pruned);

  struct Stats {
    uint64_t failed_commits = 0;
    uint64_t pruned = 0;
  };
  Stats stats() const;

 private:
  struct Work {
    std::vector<QueuedFragment> fragments;
    std::map<int64_t, uint64_t> confirms;
    std::vector<int64_t> removals;
    bool empty() const { return fragments.empty() && confirms.empty() && removals.empty(); }
  };
  void run();
  // One transaction of `work` (and of records a failed commit left); the fault, if any.
  std::string write(Work& work);
  // Whether it was committed.
  bool commit(Work work);
  // One chunk of retention; whether more is due.
  bool prune_chunk(bool by_age);
  uint64_t used_bytes();
  void report(const std::string& line) const;

  std::unique_ptr<EventDb> db_;
  WriterOptions options_;  // set once, before the thread starts
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  Work queued_;
  uint64_t asked_ = 0;  // flush() tickets given and done
  uint64_t done_ = 0;
  bool stopping_ = false;
  Stats stats_;
  std::function<void(uint64_t)> age_pruned_;
  // Records of failed commits, stored first by the next one (writer thread only).
  std::vector<QueuedFragment> retry_;
  // After a failed commit the next waits until then, so that a failing disk is not retried in a
  // loop (writer thread only).
  std::chrono::steady_clock::time_point retry_after_{};
  // The latest deleted outstations: fragments of theirs queued after the deletion are let go
  // (writer thread only; bounded, since such fragments trail their deletion by moments).
  std::deque<int64_t> removed_;
  // A first CONFIRM mark arrived: the wait is cut to how long marks wait for a commit.
  bool confirms_arrived_ = false;
  // While pruning by size: what a record takes of the file, estimated once (writer thread only).
  uint64_t bytes_per_record_ = 0;
  std::thread thread_;
};
