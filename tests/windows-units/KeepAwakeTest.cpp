// The computer kept awake on Windows: the thread's execution state asked for and given back, as
// the system itself reports it (each call answers with the state in force before it).

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <thread>
#include <utility>

#include "platform/KeepAwake.h"

namespace qnf {
namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

// The state in force on this thread, asked by setting the same again.
EXECUTION_STATE StateNow(EXECUTION_STATE same) {
  return SetThreadExecutionState(same);
}

// On a thread of its own, as the engine's: the state is the thread's.
TEST(KeepAwake, HoldsTheSystemAwakeOnItsThreadAndLetsGoThere) {
  std::thread([] {
    {
      std::optional<TKeepAwake> awake(std::in_place);
      EXPECT_TRUE(awake->Held()) << awake->Reason();
      EXPECT_EQ(awake->Reason(), "");
      EXPECT_EQ(StateNow(kAwake), kAwake);

      // Moved, it is still the one hold: the moved-from object lets nothing go.
      TKeepAwake moved(std::move(*awake));
      EXPECT_FALSE(awake->Held());
      EXPECT_TRUE(moved.Held());
      awake.reset();
      EXPECT_EQ(StateNow(kAwake), kAwake);
    }
    // Let go: continuous, with nothing required.
    EXPECT_EQ(StateNow(ES_CONTINUOUS), ES_CONTINUOUS);
  }).join();
}

}  // namespace
}  // namespace qnf
