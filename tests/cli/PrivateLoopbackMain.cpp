#include <gtest/gtest.h>

#include "tests/cli/PrivateLoopback.h"
#include "tests/netns/PrivateNetwork.h"

namespace qnf::cli::test {
namespace {

std::string Why = "main() did not run";

}  // namespace

const std::string& WhyNoPrivateLoopback() {
  return Why;
}

}  // namespace qnf::cli::test

int main(int argc, char** argv) {
  // First: only threads made afterwards start in the namespace.
  qnf::cli::test::Why = EnterPrivateNetwork();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
