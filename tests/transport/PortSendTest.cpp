// Linux only: this program carries its own send, which the port's socket reaches before the C
// library's, so that a test can have the system refuse a datagram for want of room, as it does
// when the socket's send buffer is full.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/TraceLines.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "transport/PortTraceListener.h"

namespace {

constexpr int kRefuseAlways = -1;
// Sends still to be refused with EAGAIN; kRefuseAlways refuses every one.
std::atomic<int> RefusalsLeft{0};
std::atomic<int> SendCalls{0};

}  // namespace

extern "C" ssize_t send(int fd, const void* buf, size_t len, int flags) {
  using Send = ssize_t (*)(int, const void*, size_t, int);
  static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
  ++SendCalls;
  int left = RefusalsLeft.load();
  while (left > 0 && !RefusalsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 0) {
    errno = EAGAIN;
    return -1;
  }
  return real(fd, buf, len, flags);
}

namespace {

using namespace std::chrono;

// The bytes of every datagram the trace shows as sent.
std::vector<std::string> Sent(const std::string& trace) {
  std::vector<std::string> sent;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const auto datagram = ParseDatagramLine(line);
    if (datagram && datagram->Direction == "sent") sent.push_back(datagram->Bytes);
  }
  return sent;
}

// A datagram the system first refuses for want of room goes once room is made; one it refuses
// for the whole time-out is given up as lost on the way, which the caller sees as silence.
TEST(PortSend, ARefusedDatagramWaitsForRoomUpToTheTimeout) {
  struct Case {
    const char* name;
    int refusals;
    bool arrives;
  };
  const Case cases[] = {
      {"refused once", 1, true},
      {"refused three times", 3, true},
      {"refused throughout", kRefuseAlways, false},
  };
  constexpr std::uint32_t kTimeoutMs = 200;
  // As long as the longest block command.
  const std::string datagram(2048, '7');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    std::ostringstream out;
    TPortTrace trace(out);
    TPortTraceListener traffic;
    traffic.Trace = &trace;
    TCOMPort port(&traffic);
    port.Host = "127.0.0.1";
    port.Port = peer.port();
    port.SendTimeout = kTimeoutMs;
    ASSERT_TRUE(port.Open());

    SendCalls = 0;
    RefusalsLeft = c.refusals;
    const auto start = steady_clock::now();
    const std::uint32_t written = port.Write(Bytes(datagram), std::int32_t(datagram.size()));
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
    RefusalsLeft = 0;
    const auto received = peer.receive(milliseconds(c.arrives ? 1000 : 300));
    port.Close();
    trace.Finish();
    const std::string text = out.str();

    if (c.arrives) {
      EXPECT_EQ(written, datagram.size());
      EXPECT_TRUE(received && *received == Bytes(datagram));
      // Each refusal was followed by one more try, and the last went.
      EXPECT_EQ(SendCalls, c.refusals + 1);
      EXPECT_EQ(Sent(text), std::vector{datagram});
      EXPECT_EQ(text.find("not sent "), std::string::npos);
    } else {
      EXPECT_EQ(written, 0u);
      EXPECT_FALSE(received);
      // It tried again once there was room, until the time-out.
      EXPECT_GE(SendCalls, 2);
      EXPECT_GE(waited, kTimeoutMs);
      EXPECT_LT(waited, 10 * kTimeoutMs);
      EXPECT_TRUE(Sent(text).empty()) << text;
      // The bytes that did not go, for a replay of the trace.
      EXPECT_NE(text.find("not sent  2048  37 37 37"), std::string::npos) << text;
    }
  }
}

}  // namespace
