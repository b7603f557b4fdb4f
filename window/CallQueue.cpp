#include "window/CallQueue.h"

#include <utility>

namespace qnf::window {

bool TCallQueue::Post(std::function<void()> call, CallKind kind) {
  std::unique_lock lock(Lock);
  if (Closed) {
    lock.unlock();
    // Destroyed here, outside the lock: it may hold what wakes a waiting thread.
    call = nullptr;
    return false;
  }
  Calls.push_back({std::move(call), kind});
  WakeUnlessPending(lock);
  return true;
}

void TCallQueue::WakeUnlessPending(std::unique_lock<std::mutex>& lock) {
  if (WakePending) return;
  WakePending = true;
  lock.unlock();
  Wake();
}

TCallQueue::SliceEnd TCallQueue::RunSlice(std::chrono::steady_clock::duration slice) {
  const auto end = std::chrono::steady_clock::now() + slice;
  {
    std::lock_guard lock(Lock);
    WakePending = false;
  }
  // One at a time, the lock released while a call runs: a call may post, or open a loop that
  // runs the calls behind it.
  for (;;) {
    Call next;
    {
      std::lock_guard lock(Lock);
      if (Calls.empty()) return SliceEnd::Empty;
      if (NestedLoops > 0 && Calls.front().Kind != CallKind::Apply) return SliceEnd::HeldBack;
      if (std::chrono::steady_clock::now() >= end) {
        // The toolkit comes back for the rest; new calls need no wake of their own until then.
        WakePending = true;
        return SliceEnd::TimeUp;
      }
      next = std::move(Calls.front());
      Calls.pop_front();
    }
    next.Run();
  }
}

void TCallQueue::EnterNestedLoop() {
  ++NestedLoops;
}

void TCallQueue::LeaveNestedLoop() {
  if (--NestedLoops > 0) return;
  // What waited for the loop to end runs once the window's own loop takes over again.
  std::unique_lock lock(Lock);
  if (!Calls.empty()) WakeUnlessPending(lock);
}

void TCallQueue::Close() {
  std::deque<Call> dropped;
  {
    std::lock_guard lock(Lock);
    Closed = true;
    dropped.swap(Calls);
  }
}

std::size_t TCallQueue::Size() const {
  std::lock_guard lock(Lock);
  return Calls.size();
}

bool TCallQueue::HasQueued(CallKind kind) const {
  std::lock_guard lock(Lock);
  for (const Call& call : Calls) {
    if (call.Kind == kind) return true;
  }
  return false;
}

}  // namespace qnf::window
