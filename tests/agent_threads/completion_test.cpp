// SPDX-License-Identifier: Apache-2.0
// Work posted to the control loop from another thread, and a handler resumed by an outcome that
// another thread delivers: on the loop's thread, at once, or at its deadline, never after its end.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "server/completion.h"
#include "server/event_loop.h"
#include "server/task.h"
#include "server/waits.h"

using namespace std::chrono_literals;

namespace {

// Suspends a coroutine handler on a Completion and checks when, on which thread and with what
// value it resumes. The handler writes its findings into a Seen owned by the test, so that object
// must outlive the task. A test delivers the outcome through the completion's callback from a
// second thread, or lets the deadline pass, while the test thread drives the loop. waits.running()
// counts the suspended handler: 1 during the wait, 0 once it has resumed or been destroyed.
struct Seen {
  std::optional<int> outcome;
  std::thread::id thread;
  std::chrono::steady_clock::duration took{};
};

Task await_outcome(Waits& waits, Completion<int> completion, std::chrono::milliseconds deadline, Seen& seen) {
  const auto start = std::chrono::steady_clock::now();
  // An empty optional here means that the deadline came first.
  seen.outcome = co_await waits.until(completion, deadline);
  seen.thread = std::this_thread::get_id();
  seen.took = std::chrono::steady_clock::now() - start;
  co_return Reply::success();
}

// Runs the loop until `task` is done, at most `limit` (a safety net for a test that fails).
void run_until_done(EventLoop& loop, Task& task, std::chrono::milliseconds limit) {
  task.on_done([&loop] { loop.stop(); });
  const auto guard = loop.after(limit, [&loop] { loop.stop(); });
  if (!task.done()) loop.run();
  // The same loop may run again, as in complete_late, and a guard left armed could stop that later
  // run.
  loop.cancel(guard);
}

// Completes from another thread after nobody waits any more, and runs what that posted.
void complete_late(EventLoop& loop, const Completion<int>& completion, int value) {
  // The join puts the callback before the post below, so the stop queues behind whatever the
  // callback posted and the loop handles that first.
  std::thread stack([callback = completion.callback(), value] { callback(value); });
  stack.join();
  loop.post([&loop] { loop.stop(); });
  loop.run();
}

}  // namespace

TEST(EventLoopPost, WorkFromAnotherThreadRunsOnTheLoopInOrder) {
  EventLoop loop;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      // i is captured by value because the posting thread moves on before the work runs. The
      // vectors need no lock: the posted work alone fills them, on the loop's thread.
      loop.post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
        if (i == 99) loop.stop();
      });
    }
  });
  const auto guard = loop.after(10s, [&loop] { loop.stop(); });
  loop.run();
  loop.cancel(guard);
  other.join();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(EventLoopPost, AHeldLoopStillRunsPostedWork) {
  EventLoop loop;
  loop.hold_io(true);
  bool ran = false;
  std::thread other([&] { loop.post([&] { ran = true, loop.stop(); }); });
  const auto guard = loop.after(10s, [&loop] { loop.stop(); });
  loop.run();
  loop.cancel(guard);
  other.join();
  EXPECT_TRUE(ran);
}

TEST(Completion, AnOutcomeFromAnotherThreadResumesTheHandlerOnTheLoopBeforeItsDeadline) {
  EventLoop loop;
  Waits waits(&loop);
  Completion<int> completion;
  Seen seen;
  Task task = await_outcome(waits, completion, 20s, seen);
  EXPECT_FALSE(task.done());
  // The handler has already run up to its co_await, before the loop was ever started.
  EXPECT_EQ(waits.running(), 1);
  std::thread stack([callback = completion.callback()] {
    std::this_thread::sleep_for(20ms);
    callback(7);
    callback(8);  // a second completion is ignored
  });
  run_until_done(loop, task, 20s);
  stack.join();
  ASSERT_TRUE(task.done());
  EXPECT_EQ(seen.outcome, 7);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  // A resume by timeout would take the full 20 s, so staying under 10 s shows that the outcome
  // woke the handler.
  EXPECT_LT(seen.took, 10s);
  EXPECT_EQ(waits.running(), 0);
}

TEST(Completion, AnOutcomeAlreadyThereIsNotWaitedFor) {
  EventLoop loop;
  Waits waits(&loop);
  Completion<int> completion;
  completion.complete(3);
  Seen seen;
  Task task = await_outcome(waits, completion, 20s, seen);
  // The loop never runs in this test, so the handler must have finished inside the call that
  // created it.
  EXPECT_TRUE(task.done());
  EXPECT_EQ(seen.outcome, 3);
}

TEST(Completion, TheDeadlineResumesWithoutAnOutcomeAndALateOneIsHarmless) {
  EventLoop loop;
  Waits waits(&loop);
  Completion<int> completion;
  Seen seen;
  Task task = await_outcome(waits, completion, 50ms, seen);
  run_until_done(loop, task, 20s);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(seen.outcome, std::nullopt);
  EXPECT_GE(seen.took, 50ms);
  EXPECT_EQ(waits.running(), 0);

  complete_late(loop, completion, 1);
  EXPECT_EQ(seen.outcome, std::nullopt);
}

TEST(Completion, AHandlerDestroyedWhileWaitingIsNotResumedByItsOutcome) {
  EventLoop loop;
  Waits waits(&loop);
  Completion<int> completion;
  Seen seen;
  auto task = std::make_unique<Task>(await_outcome(waits, completion, 20s, seen));
  EXPECT_EQ(waits.running(), 1);
  // Destroys the coroutine while it is suspended. The completion and seen live on, so a wrong
  // resume would show up as a 5 in seen.outcome.
  task.reset();
  EXPECT_EQ(waits.running(), 0);
  complete_late(loop, completion, 5);
  EXPECT_EQ(seen.outcome, std::nullopt);
}
