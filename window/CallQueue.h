#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qnf::window {

// What a queued call does, as far as the queue must know: a box opens a loop of its own, and the
// end of a command may close the window. Neither may run inside another box's loop.
enum class CallKind { Apply, Box, CommandEnd };

// The calls that the engine's thread hands to the window's thread, run there one at a time in the
// order they came. A toolkit only wakes the window's thread when asked and runs a slice when woken:
// a slice ends once the queue is empty, once its time is up (so that input and painting come
// between slices: a fast controller queues a status and a progress call per block, faster than
// they can be painted), or at a box or a command's end while a box's own loop runs. Posting works
// from any thread; everything else is called on the window's thread.
class TCallQueue {
 public:
  // `wake` asks the window's thread to call RunSlice soon; called from any thread, at most once
  // until the next slice starts.
  explicit TCallQueue(std::function<void()> wake) : Wake(std::move(wake)) {}
  TCallQueue(const TCallQueue&) = delete;
  TCallQueue& operator=(const TCallQueue&) = delete;

  // Queues `call` behind everything queued before. Once the queue is closed the call is
  // destroyed unrun, and false returned.
  bool Post(std::function<void()> call, CallKind kind = CallKind::Apply);

  enum class SliceEnd {
    Empty,     // nothing left
    TimeUp,    // more to run: the toolkit comes back soon, after its pending input
    HeldBack,  // the next call waits for the loop of the box open now to end
  };
  SliceEnd RunSlice(std::chrono::steady_clock::duration slice);

  // Bracket a loop of the window's own inside a call or a handler (a box, a dialog): calls go on
  // running inside it, but a box or a command's end waits until it has returned.
  void EnterNestedLoop();
  void LeaveNestedLoop();
  bool InNestedLoop() const { return NestedLoops > 0; }

  // For good, once the window has gone: what is queued and what comes later is destroyed unrun.
  void Close();

  std::size_t Size() const;
  bool HasQueued(CallKind kind) const;

 private:
  struct Call {
    std::function<void()> Run;
    CallKind Kind;
  };
  void WakeUnlessPending(std::unique_lock<std::mutex>& lock);

  std::function<void()> Wake;
  mutable std::mutex Lock;
  std::deque<Call> Calls;
  bool WakePending = false;
  bool Closed = false;
  int NestedLoops = 0;  // on the window's thread only
};

// Brackets a nested loop on `queue` for as long as it lives.
class TNestedLoop {
 public:
  explicit TNestedLoop(TCallQueue& queue) : Queue(queue) { Queue.EnterNestedLoop(); }
  ~TNestedLoop() { Queue.LeaveNestedLoop(); }
  TNestedLoop(const TNestedLoop&) = delete;
  TNestedLoop& operator=(const TNestedLoop&) = delete;

 private:
  TCallQueue& Queue;
};

}  // namespace qnf::window
