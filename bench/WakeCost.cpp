#include "bench/WakeCost.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/uMainForm.h"
#include "support/PrivateUserFolders.h"
#include "transport/ComPort.h"
#include "update/BlockEncoding.h"

namespace qnf::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 20;
constexpr auto kPause = 200ms;  // the pause before each block's reply is read, types 5 and 6
constexpr std::uint8_t kLoaderType = 6;
constexpr std::int32_t kBlockSize = 512;
constexpr auto kLoopbackAddress = "127.0.0.1";
// A type-6 block reply: a checksum and the closing '.'; its content does not matter here.
constexpr std::array<std::uint8_t, 5> kBlockReply{'0', '1', '2', '3', '.'};

std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The controller's side of the link: a loopback socket that answers the port and takes what it
// sends, outside the timed steps.
class LoopbackController {
 public:
  LoopbackController() : Socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (Socket < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address = Loopback(0);
    if (bind(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      close(Socket);
      throw std::system_error(error, std::generic_category(), "bind");
    }
  }
  ~LoopbackController() { close(Socket); }
  LoopbackController(const LoopbackController&) = delete;
  LoopbackController& operator=(const LoopbackController&) = delete;

  std::uint16_t Port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  void Answer(std::uint16_t toPort) const {
    const sockaddr_in to = Loopback(toPort);
    sendto(Socket, kBlockReply.data(), kBlockReply.size(), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void Drain() const {
    std::array<std::uint8_t, 4096> discarded{};
    while (recv(Socket, discarded.data(), discarded.size(), MSG_DONTWAIT) > 0) {
    }
  }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }
  int Socket;
};

// Pauses as the engine does, on a condition variable that nobody signals.
void EnginePause(std::chrono::milliseconds pause) {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock held(lock);
  never.wait_for(held, pause, [] { return false; });
}

struct Cost {
  double StepUs = 0;   // the step itself
  double PauseUs = 0;  // the pause before it: going to sleep and waking up
};

// Average CPU time of `step` with `pause` before each round; `prepare` runs untimed before the
// pause, as the controller's side does while the engine waits.
Cost Average(std::chrono::milliseconds pause, const std::function<void()>& prepare,
             const std::function<void(int)>& step) {
  std::int64_t stepTotal = 0;
  std::int64_t pauseTotal = 0;
  for (int round = 0; round < kRounds; ++round) {
    prepare();
    const std::int64_t asleep = ThreadCpuNs();
    if (pause.count() > 0) EnginePause(pause);
    const std::int64_t before = ThreadCpuNs();
    step(round);
    const std::int64_t after = ThreadCpuNs();
    pauseTotal += before - asleep;
    stepTotal += after - before;
  }
  return {static_cast<double>(stepTotal) / 1e3 / kRounds,
          static_cast<double>(pauseTotal) / 1e3 / kRounds};
}

// The engine's per-block work of types 5 and 6, step by step, on a thread of its own as the
// engine runs, and the window on the main thread taking the status texts.
WakeCost MeasureOnEngineThread(TfUpdate& window) {
  LoopbackController controller;
  TCOMPort port;
  port.Host = kLoopbackAddress;
  port.Port = controller.Port();
  constexpr std::uint32_t kReadTimeoutMs = 2000;
  port.Open();
  const std::uint16_t portNumber = port.LocalPort();
  std::array<std::uint8_t, 128> response{};
  std::string command;
  const auto nothing = [] {};
  const auto replyWaiting = [&] { controller.Answer(portNumber); };
  const auto blockTaken = [&] { controller.Drain(); };
  const auto bothSides = [&] {
    controller.Drain();
    controller.Answer(portNumber);
  };

  int shown = 0;
  const auto showProgress = [&] {
    window.ShowStatus(std::to_string(++shown % 100) + "% of MCU 1");
  };
  // As large as the engine's image buffer, erased flash throughout.
  std::vector<std::uint8_t> image(1024 * 1024, 0xFF);
  const auto encode = [&](int round) {
    BuildBlock(kLoaderType, image, kBlockSize * (round + 1), command);
  };
  const auto send = [&] {
    port.Write({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()},
               static_cast<std::int32_t>(command.size()));
  };
  // What the engine does between two pauses: the reply read, the progress text handed to the
  // window, then the next block cleared for, built and sent.
  const auto wholeBlock = [&](int round) {
    port.Read(response, 1, kReadTimeoutMs);
    showProgress();
    port.PurgeIn();
    encode(round);
    send();
  };
  encode(0);

  struct Row {
    const char* What;
    std::function<void()> Prepare;
    std::function<void(int)> Step;
  };
  const Row rows[] = {
      {"one block's work between pauses", bothSides, wholeBlock},
      {"  reading the waiting reply", replyWaiting,
       [&](int) { port.Read(response, 1, kReadTimeoutMs); }},
      {"  a progress text to the window", nothing, [&](int) { showProgress(); }},
      {"  encoding a type-6 block", nothing, encode},
      {"  sending it (1024 characters)", blockTaken, [&](int) { send(); }},
  };
  std::printf(
      "this machine, the engine thread's CPU time back to back / right after a %lld ms "
      "pause:\n",
      static_cast<long long>(kPause.count()));
  WakeCost cost;
  bool first = true;
  for (const Row& row : rows) {
    const Cost warm = Average(0ms, row.Prepare, row.Step);
    const Cost woken = Average(kPause, row.Prepare, row.Step);
    if (first) cost = {woken.PauseUs, warm.StepUs, woken.StepUs};
    first = false;
    std::printf("  %-34s %7.1f / %7.1f us\n", row.What, warm.StepUs, woken.StepUs);
  }
  std::printf("  %-34s %7s   %7.1f us\n", "the pause itself (asleep and woken)", "-", cost.PauseUs);
  std::printf("  %-34s %7s   %7.1f us\n", "so a pause adds", "-", cost.PerPauseUs());
  port.Close();
  return cost;
}

}  // namespace

double WakeCost::PerPauseUs() const {
  return PauseUs + std::max(0.0, WokenBlockUs - WarmBlockUs);
}

WakeCost MeasureWakeCost() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "update-bench";
  char* argv[] = {name, nullptr};
  // Settings and traces go to a folder of the run's own, not the user's.
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  TfUpdate window;
  window.show();
  WakeCost cost;
  std::thread engine([&] {
    try {
      cost = MeasureOnEngineThread(window);
    } catch (const std::exception& error) {
      std::printf("wake cost not measured: %s\n", error.what());
    }
    std::fflush(stdout);
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QApplication::exec();
  engine.join();
  return cost;
}

std::string FormatWakeCost(const WakeCost& cost) {
  std::ostringstream out;
  out << "pause_us=" << cost.PauseUs << "\twarm_block_us=" << cost.WarmBlockUs
      << "\twoken_block_us=" << cost.WokenBlockUs;
  return out.str();
}

bool ParseWakeCost(const std::string& line, WakeCost& cost) {
  std::map<std::string, double> fields;
  std::istringstream in(line);
  std::string pair;
  while (std::getline(in, pair, '\t')) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    try {
      fields[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
    } catch (const std::exception&) {
      return false;
    }
  }
  for (const char* key : {"pause_us", "warm_block_us", "woken_block_us"}) {
    if (!fields.contains(key)) return false;
  }
  cost = {fields["pause_us"], fields["warm_block_us"], fields["woken_block_us"]};
  return true;
}

}  // namespace qnf::bench
