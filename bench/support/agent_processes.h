// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pieces of the benchmarks that run the agent and simulators as processes: starting and stopping
// them, their output, memory and CPU time, a blocking control client, and the statistics of a run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/control_load.h"

namespace bench {

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) die(path.c_str());
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Process {
 public:
  // With `takes_input`, its standard input is a pipe that send() writes to; otherwise /dev/null.
  Process(const std::vector<std::string>& args, const std::string& output, bool takes_input = false) : output(output) {
    started = Clock::now();
    int input[2] = {-1, -1};
    if (takes_input && ::pipe2(input, O_CLOEXEC) != 0) die("pipe");
    // Emptied here, not in the child, so that wait_for() never reads a previous run's lines.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die(output.c_str());
    pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      // A driver that dies leaves no simulator or agent behind.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::dup2(takes_input ? input[0] : null, STDIN_FILENO);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(fd);
    if (takes_input) {
      ::close(input[0]);
      input_fd = input[1];
    }
  }
  Process(const Process&) = delete;
  ~Process() { stop(); }

  // Waits until the output holds `marker`; returns the output then.
  std::string wait_for(const std::string& marker, std::chrono::seconds limit) const {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      std::string text = read_file(output);
      if (text.find(marker) != std::string::npos) return text;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "no \"%s\" from %s:\n%s\n", marker.c_str(), output.c_str(),
                 read_file(output).substr(0, 2000).c_str());
    std::exit(1);
  }

  // One line to its standard input.
  void send(const std::string& line) const {
    const std::string text = line + "\n";
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(input_fd, text.data() + sent, text.size() - sent);
      if (n <= 0) die("write to a child's input");
      sent += static_cast<size_t>(n);
    }
  }

  void stop() {
    if (input_fd >= 0) ::close(input_fd);
    input_fd = -1;
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }

  long rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }

  // CPU time of all threads, in nanoseconds (finer than the tick counts of /proc/PID/stat).
  double cpu_ns() const {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return 0;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
      double ns = 0;
      if (in >> ns) total += ns;
    }
    ::closedir(dir);
    return total;
  }

  pid_t pid = -1;
  int input_fd = -1;
  std::string output;
  Clock::time_point started;
};

// One client connection to the agent.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(connect_loopback(port)) {
    if (fd_ < 0) die("connect to the agent");
    timeval limit{60, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() { ::close(fd_); }

  // The reply's JSON text; the time it took goes to `ms`.
  std::string ask(const std::string& json, double* ms = nullptr) {
    auto reply = try_ask(json, ms);
    if (!reply) die("ask the agent");
    return *reply;
  }
  // The same, with nothing when the agent is gone.
  std::optional<std::string> try_ask(const std::string& json, double* ms = nullptr) {
    const std::string framed = "\x02" + json + "\x03";
    const auto start = Clock::now();
    if (::send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed.size())) {
      return std::nullopt;
    }
    std::string in;
    char buf[1 << 16];
    while (in.empty() || in.back() != '\x03') {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      in.append(buf, static_cast<size_t>(n));
    }
    if (ms) *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const size_t begin = in.find('\x02');
    return in.substr(begin + 1, in.size() - begin - 2);
  }

  // The next frame the agent sends of its own accord (after "subscribe"); nothing once it is gone.
  std::optional<std::string> next_frame() {
    for (;;) {
      const size_t etx = pushed_.find('\x03', pushed_at_);
      if (etx != std::string::npos) {
        const size_t stx = pushed_.find('\x02', pushed_at_);
        std::string frame = pushed_.substr(stx + 1, etx - stx - 1);
        pushed_at_ = etx + 1;
        if (pushed_at_ == pushed_.size()) {
          pushed_.clear();
          pushed_at_ = 0;
        }
        return frame;
      }
      char buf[1 << 16];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      pushed_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pushed_;
  size_t pushed_at_ = 0;
};

// The simulators and the agent inherit this: as many open files as the hard limit allows.
inline void raise_open_files() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

inline double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(share * static_cast<double>(v.size())))];
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline std::vector<uint16_t> listening_ports(const std::string& output) {
  std::vector<uint16_t> ports;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(" port=");
    if (line.rfind("listening station=", 0) == 0 && at != std::string::npos)
      ports.push_back(static_cast<uint16_t>(std::atoi(line.c_str() + at + 6)));
  }
  return ports;
}

// The control server's port ("listening on ...", at the start of a line), or with `http` the
// monitoring endpoint's ("http listening on ...").
inline uint16_t agent_port(const std::string& output, bool http = false) {
  const std::string marker = http ? "http listening on 127.0.0.1 port " : "\nlistening on 127.0.0.1 port ";
  return static_cast<uint16_t>(std::atoi(output.c_str() + output.find(marker) + marker.size()));
}

inline std::string state_file(const std::vector<uint16_t>& ports) {
  std::string text = "{\"next_oid\": " + std::to_string(ports.size() + 1) + ", \"outstations\": [\n";
  for (size_t i = 0; i < ports.size(); ++i) {
    text += (i ? ",\n" : "") + std::string("{\"oid\": ") + std::to_string(i + 1) +
            R"(, "ipaddr": "127.0.0.1", "ipport": )" + std::to_string(ports[i]) +
            R"(, "outstation_addr": 10, "master_addr": 1})";
  }
  return text + "\n]}\n";
}

}  // namespace bench
