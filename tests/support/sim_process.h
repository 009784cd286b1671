// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the outstation simulator as a child process for a test: start it on free ports, send it
// standard-input commands, wait (bounded) for its output lines, and kill it on destruction.
//
//   SimProcess sim({"--port-count", "2"});        // --port 0 is added unless a port is given
//   uint16_t port = sim.port(0);                   // the port outstation 0 listens on
//   sim.send("set ai 3 42.5");
//   ASSERT_TRUE(sim.wait_for("^ok set kind=ai"));
//   auto line = sim.wait_for("^command station=0 .*kind=crob index=3");
//
// wait_for() looks at lines not yet consumed by an earlier wait_for() (so waiting twice for the
// same pattern waits for a second line), and consumes everything up to the line it returns.
// seen() looks at every line since the start. Link with the CMake target `sim_harness`, which
// defines SIM_BIN as the simulator's path and builds the simulator first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sim_harness {

class SimProcess {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_WAIT{5000};

  explicit SimProcess(std::vector<std::string> args = {}, std::string binary = default_binary()) {
    ::signal(SIGPIPE, SIG_IGN);  // a dead simulator must fail a test, not kill it
    bool has_port = false;
    for (const auto& a : args) has_port = has_port || a == "--port";
    if (!has_port) {
      args.insert(args.begin(), "0");
      args.insert(args.begin(), "--port");
    }
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A test that dies must not leave the simulator running (and holding ctest's pipes).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      argv.push_back(binary.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    reader_ = std::thread([this] { read_loop(); });
  }

  ~SimProcess() { stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Kills the simulator and waits for it; safe to call twice.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (stdin_fd_ >= 0) {
      close(stdin_fd_);
      stdin_fd_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (stdout_fd_ >= 0) {
      close(stdout_fd_);
      stdout_fd_ = -1;
    }
  }

  // The simulator's process, for measurements (CPU time); -1 once stopped.
  pid_t pid() const { return pid_; }

  // Sends one line to the simulator's standard input.
  void send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(stdin_fd_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write to the simulator");
      done += static_cast<size_t>(n);
    }
  }

  // The next unconsumed line matching `pattern` (ECMAScript regex, searched anywhere in the line),
  // or nullopt if none arrives within `timeout`.
  std::optional<std::string> wait_for(const std::string& pattern, std::chrono::milliseconds timeout = DEFAULT_WAIT) {
    const std::regex re(pattern);
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    cv_.wait_for(lock, timeout, [&] {
      for (; cursor_ < lines_.size(); ++cursor_) {
        if (std::regex_search(lines_[cursor_], re)) {
          found = lines_[cursor_++];
          return true;
        }
      }
      return closed_;
    });
    return found;
  }

  // Whether any line so far matches `pattern`.
  bool seen(const std::string& pattern) const {
    const std::regex re(pattern);
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (std::regex_search(l, re)) return true;
    }
    return false;
  }

  // The port of outstation `station` from its "listening" line (waits for it); 0 if none came.
  uint16_t port(size_t station = 0, std::chrono::milliseconds timeout = DEFAULT_WAIT) {
    const std::regex re("^listening station=" + std::to_string(station) + " .*port=([0-9]+)");
    std::unique_lock lock(mutex_);
    uint16_t port = 0;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_) {
        std::smatch m;
        if (std::regex_search(l, m, re)) {
          port = static_cast<uint16_t>(std::stoi(m[1]));
          return true;
        }
      }
      return closed_;
    });
    return port;
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Every line so far, one per text line, for failure messages.
  std::string transcript() const {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

  static std::string default_binary() {
#ifdef SIM_BIN
    return SIM_BIN;
#else
    const char* env = std::getenv("SIM_BIN");
    return env != nullptr ? env : "dnp3-outstation-sim";
#endif
  }

 private:
  void read_loop() {
    std::string partial;
    char buf[4096];
    while (true) {
      const ssize_t n = read(stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      size_t nl;
      std::vector<std::string> fresh;
      while ((nl = partial.find('\n', start)) != std::string::npos) {
        fresh.push_back(partial.substr(start, nl - start));
        start = nl + 1;
      }
      partial.erase(0, start);
      if (!fresh.empty()) {
        std::lock_guard lock(mutex_);
        for (auto& l : fresh) lines_.push_back(std::move(l));
        cv_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  size_t cursor_ = 0;
  bool closed_ = false;
};

}  // namespace sim_harness
