// The queue of calls from the engine's thread to the window's, without a window: a test thread
// plays the window's and runs the slices its wake asks for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "window/CallQueue.h"

namespace {

using namespace std::chrono;
using qnf::window::CallKind;
using qnf::window::TCallQueue;
using qnf::window::TNestedLoop;
using SliceEnd = TCallQueue::SliceEnd;

class CallQueueTest : public ::testing::Test {
 protected:
  std::atomic<int> Wakes{0};
  TCallQueue Queue{[this] { ++Wakes; }};
  std::vector<std::string> Ran;

  std::function<void()> Record(std::string name) {
    return [this, name = std::move(name)] { Ran.push_back(name); };
  }
};

TEST_F(CallQueueTest, RunsCallsFromAnyThreadInTheirOrderWithOneWakeForMany) {
  std::thread engine([this] {
    for (int i = 0; i < 100; ++i) Queue.Post(Record(std::to_string(i)));
  });
  engine.join();
  EXPECT_EQ(Wakes, 1) << "one wake until the window's thread comes";
  EXPECT_EQ(Queue.RunSlice(seconds(10)), SliceEnd::Empty);
  ASSERT_EQ(Ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Ran[static_cast<std::size_t>(i)], std::to_string(i));
  Queue.Post(Record("next"));
  EXPECT_EQ(Wakes, 2) << "after a slice, the next call wakes the window's thread again";
}

TEST_F(CallQueueTest, ASliceGivesWayOnceItsTimeIsUp) {
  for (int i = 0; i < 3; ++i) {
    Queue.Post([this, i] {
      std::this_thread::sleep_for(milliseconds(30));
      Ran.push_back(std::to_string(i));
    });
  }
  EXPECT_EQ(Queue.RunSlice(milliseconds(10)), SliceEnd::TimeUp);
  EXPECT_EQ(Ran, std::vector<std::string>{"0"});
  const int wakes = Wakes;
  Queue.Post(Record("3"));
  EXPECT_EQ(Wakes, wakes) << "the window's thread comes back for the rest without a new wake";
  EXPECT_EQ(Queue.RunSlice(seconds(10)), SliceEnd::Empty);
  EXPECT_EQ(Ran, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// A box opens a loop of its own; inside it calls that only show go on, while another box or the
// end of the command (which may close the window) waits for that loop to return.
TEST_F(CallQueueTest, InsideABoxsLoopOnlyPlainCallsRun) {
  Queue.Post(Record("status"));
  Queue.Post(Record("box"), CallKind::Box);
  Queue.Post(Record("after box"));
  Queue.Post(Record("end"), CallKind::CommandEnd);
  {
    const TNestedLoop box(Queue);
    EXPECT_EQ(Queue.RunSlice(seconds(10)), SliceEnd::HeldBack);
    EXPECT_EQ(Ran, std::vector<std::string>{"status"});
    const int wakes = Wakes;
    { const TNestedLoop inner(Queue); }
    EXPECT_EQ(Wakes, wakes) << "still inside the outer loop";
  }
  EXPECT_GT(Wakes, 1) << "once the loop has returned, what waited is woken for";
  EXPECT_EQ(Queue.RunSlice(seconds(10)), SliceEnd::Empty);
  EXPECT_EQ(Ran, (std::vector<std::string>{"status", "box", "after box", "end"}));
}

TEST_F(CallQueueTest, OnceClosedNothingRunsAndWhatWaitedIsDestroyed) {
  auto held = std::make_shared<int>(0);
  Queue.Post([held] {});
  Queue.Post([this, held] { Ran.push_back("late"); });
  EXPECT_EQ(held.use_count(), 3);
  Queue.Close();
  EXPECT_EQ(held.use_count(), 1) << "queued calls are destroyed unrun";
  EXPECT_FALSE(Queue.Post([held] {}));
  EXPECT_EQ(held.use_count(), 1) << "a call posted later too";
  EXPECT_EQ(Queue.RunSlice(seconds(10)), SliceEnd::Empty);
  EXPECT_TRUE(Ran.empty());
}

}  // namespace
