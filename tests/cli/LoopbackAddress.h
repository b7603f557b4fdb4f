#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qnf::cli::test {

// 127.x.y.z from the test's name, so that tests running side by side never share a controller.
inline std::string LoopbackAddressForThisTest() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::uint32_t hash = 2166136261u;
  for (const char c : std::string(test->test_suite_name()) + "." + test->name()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return "127." + std::to_string(1 + hash % 254) + "." + std::to_string((hash >> 8) % 256) + "." +
         std::to_string(1 + (hash >> 16) % 254);
}

}  // namespace qnf::cli::test
