/*
 * Stores the clean-up without calling it; `Waiter` stays without a thread.
 */
#include "platform/EndingSignals.h"

namespace qnf {

TEndingSignals::TEndingSignals(std::function<void()> cleanUp) : CleanUp(std::move(cleanUp)) {}

TEndingSignals::~TEndingSignals() = default;

}  // namespace qnf
