// SPDX-License-Identifier: Apache-2.0
// Console lines come from the DNP3 worker thread (the stack's log lines) and the control thread:
// each must reach standard output whole, in each thread's order, and a held console must keep its
// lines until it is released (or until its bound is passed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/line_writer.h"
#include "dnp3stack/log.h"
#include "stdout_capture.h"

namespace {

// Bytes standard output holds so far, without ending the capture.
size_t stdout_bytes() {
  struct stat st {};
  ::fstat(STDOUT_FILENO, &st);
  return static_cast<size_t>(st.st_size);
}

TEST(ConsoleWriter, HeldLinesWaitForTheReleaseAndThePassOfTheBound) {
  StdoutCapture capture;
  console::hold();
  console::write_line("first");
  console::write_line("second");
  EXPECT_EQ(stdout_bytes(), 0u);
  console::release();
  const size_t first_pass = std::string("first\nsecond\n").size();
  EXPECT_EQ(stdout_bytes(), first_pass);

  // Held, but a burst past the bound goes out without waiting for the release.
  console::hold();
  const std::string chunk(1000, 'x');
  size_t kept = 0;
  while (kept + chunk.size() + 1 < console::HOLD_LIMIT) {
    console::write_line(chunk);
    kept += chunk.size() + 1;
  }
  EXPECT_EQ(stdout_bytes(), first_pass);
  console::write_line(chunk);
  EXPECT_EQ(stdout_bytes(), first_pass + kept + chunk.size() + 1);
  console::write_line("after");
  console::release();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2 + kept / (chunk.size() + 1) + 2);
  EXPECT_EQ(lines.back(), "after");
}

// A worker thread logs through a ConsoleLogger handed the writer, while the control thread writes
// its own lines and holds and releases the console around its passes, as the agent's loop does.
TEST(ConsoleWriter, LinesOfTwoThreadsStayWholeAndInOrder) {
  constexpr int LINES = 2000;
  StdoutCapture capture;
  {
    const auto logger = dnp3::ConsoleLogger::Create(false, console::write_line);
    std::thread worker([&] {
      for (int i = 0; i < LINES; ++i) {
        const std::string message = "worker " + std::to_string(i);
        logger->Log(dnp3::LogEntry{"channel", dnp3::flags::INFO, "", message});
      }
    });
    for (int i = 0; i < LINES; ++i) {
      if (i % 50 == 0) console::hold();
      console::write_line("control " + std::to_string(i) + std::string(i % 97, '.'));
      if (i % 50 == 49) console::release();
    }
    worker.join();
    console::release();
  }
  const std::regex worker_line(R"(ms\(\d+\) INFO    channel - worker (\d+))");
  const std::regex control_line(R"(control (\d+)(\.*))");
  int next_worker = 0, next_control = 0;
  for (const auto& line : capture.lines()) {
    std::smatch m;
    if (std::regex_match(line, m, worker_line)) {
      ASSERT_EQ(std::stoi(m[1]), next_worker++) << line;
    } else if (std::regex_match(line, m, control_line)) {
      ASSERT_EQ(std::stoi(m[1]), next_control) << line;
      ASSERT_EQ(m[2].length(), static_cast<size_t>(next_control++ % 97)) << line;
    } else {
      FAIL() << "not a whole line: " << line;
    }
  }
  EXPECT_EQ(next_worker, LINES);
  EXPECT_EQ(next_control, LINES);
}

// Without a sink, a user of the stack alone gets the same lines on standard output.
TEST(ConsoleLogger, WritesWholeLinesToStandardOutputWithoutASink) {
  StdoutCapture capture;
  dnp3::ConsoleLogger::Create(true)->Log(dnp3::LogEntry{"manager", dnp3::flags::WARN, "link.cpp:12", "no reply"});
  dnp3::ConsoleLogger::Create()->Log(dnp3::LogEntry{"outstation 7", dnp3::flags::APP_HEX_RX, "here", "C0 81"});
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(ms\(\d{13}\) WARN    manager - link\.cpp:12 - no reply)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(ms\(\d{13}\) <-AL--  outstation 7 - C0 81)"))) << lines[1];
}

}  // namespace
