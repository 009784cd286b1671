// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs a program (the agent, a client tool) as a child process of a test or bench: its standard
// output is collected line by line on a reader thread, its error stream after it ends; the child
// dies with its parent, and the destructor kills it. Pair it with wait_listening() (loopback.h)
// for a server that binds a port before it listens.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

class ChildProcess {
 public:
  // Starts `binary` with `args`, and `env` ("NAME=value") added to the environment. With
  // `keep_stdout` false, the read end of standard output is closed at once, so that every write the
  // child makes to it fails.
  ChildProcess(const std::string& binary, const std::vector<std::string>& args, bool keep_stdout = true,
               const std::vector<std::string>& env = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // A test that dies must not leave the agent running (and holding ctest's pipes).
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    err_fd_ = err[0];
    if (!keep_stdout) {
      ::close(out[0]);
      return;
    }
    reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid > 0 && !status_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (err_fd_ >= 0) ::close(err_fd_);
  }

  // Waits up to `timeout` for a line of standard output that satisfies `match`, looking at lines
  // from `from` on; returns its position.
  std::optional<size_t> wait_line(const std::function<bool(const std::string&)>& match,
                                  std::chrono::milliseconds timeout = 5s, size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<size_t> found;
    size_t next = from;  // lines before it were looked at already
    changed_.wait_for(lock, timeout, [&] {
      for (; next < lines_.size(); ++next)
        if (match(lines_[next])) return (found = next).has_value();
      return eof_;
    });
    return found;
  }
  std::optional<size_t> wait_line(const std::string& exact, std::chrono::milliseconds timeout = 5s, size_t from = 0) {
    return wait_line([&](const std::string& l) { return l == exact; }, timeout, from);
  }

  size_t line_count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::string line(size_t i) {
    std::lock_guard lock(mutex_);
    return i < lines_.size() ? lines_[i] : std::string();
  }

  // Waits up to `timeout` for the process to end; its exit status, or nothing if it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int st = 0;
      const pid_t r = ::waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

  // The whole error stream; call after the process ended.
  std::string error_text() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(err_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }

  pid_t pid = -1;

 private:
  void read_lines(int fd) {
    std::string partial;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      std::lock_guard lock(mutex_);
      partial.append(buf, static_cast<size_t>(n));
      size_t start = 0, nl;
      while ((nl = partial.find('\n', start)) != std::string::npos) {
        lines_.push_back(partial.substr(start, nl - start));
        start = nl + 1;
      }
      partial.erase(0, start);
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    eof_ = true;
    changed_.notify_all();
  }

  std::thread reader_;
  int err_fd_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

}  // namespace test_support
