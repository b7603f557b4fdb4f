// An address typed with a port is refused before any lookup, on every system alike: some
// resolvers would take "127.0.0.1:5000" as the address and quietly talk to port 11880.

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string_view>
#include <system_error>

#include "transport/ComPort.h"

namespace {

struct AddressCase {
  std::string_view Address;
  bool Port;
};

constexpr AddressCase kAddresses[] = {
    {"127.0.0.1:5000", true}, {"127.0.0.1:11880", true},
    {"localhost:80", true},   {"127.0.0.1", false},
    {"127.0.0.1:", false},    {"controller:http", false},
    {"fe80::1", false},       {"::1", false},
    {"[::1]:11880", false},
};

TEST(AddressWithAPort, OnlyOneColonAndDigitsMakeAPort) {
  for (const AddressCase& c : kAddresses) EXPECT_EQ(CarriesPort(c.Address), c.Port) << c.Address;
}

TEST(AddressWithAPort, IsANameThatResolvesToNothing) {
  for (const AddressCase& c : kAddresses) {
    if (!c.Port) continue;
    TCOMPort port;
    port.Host = c.Address;
    try {
      port.Open();
      ADD_FAILURE() << c.Address << " opened";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), asio::error::host_not_found) << c.Address;
    }
    EXPECT_FALSE(port.Enabled()) << c.Address;
  }
}

}  // namespace
