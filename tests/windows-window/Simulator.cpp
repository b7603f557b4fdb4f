/*
 * Runs the simulator as a child process and learns what it did from two things it leaves in the
 * folder: its log and its saved flash. The constructor returns only once the log says it is
 * listening, so a test can send to it at once. Log reads the file afresh at each call, and
 * Received parses that text. Flash needs Stop first, since the flash is saved at the stop.
 */
#include "Simulator.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/WideText.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;

constexpr auto kFlashPrefix = L"flash-";
constexpr std::string_view kListening = "listening on";
// The first start in a fresh Wine prefix is the slow one.
constexpr milliseconds kStartLimit{30000};
constexpr milliseconds kStopLimit{10000};
constexpr milliseconds kPoll{20};

}  // namespace

TSimulator::TSimulator(const std::filesystem::path& program, const std::filesystem::path& folder,
                       const std::vector<std::wstring>& options)
    : Folder(folder), LogPath(folder / L"simulator.log") {
  std::filesystem::create_directories(Folder);
  std::vector<std::wstring> arguments{L"--address",    L"127.0.0.1",
                                      L"--port",       L"11880",
                                      L"--save-flash", (Folder / kFlashPrefix).native()};
  // The test's options follow the fixed ones on the command line.
  arguments.insert(arguments.end(), options.begin(), options.end());
  Process = std::make_unique<TChildProcess>(program, arguments, LogPath);
  const auto deadline = steady_clock::now() + kStartLimit;
  while (Log().find(kListening) == std::string::npos) {
    // The wait for an exit is also the pause between two reads of the log, and it ends the loop
    // early if the process dies, for example on a bad option.
    if (Process->WaitForExit(kPoll) || steady_clock::now() > deadline) {
      throw std::runtime_error("controller-sim did not start:\n" + Log());
    }
  }
}

void TSimulator::Stop() {
  // A simulator that has already ended gets no Ctrl+C, so a second Stop returns at once.
  if (Process->WaitForExit(milliseconds(0))) return;
  Process->SendCtrlC();
  if (!Process->WaitForExit(kStopLimit)) {
    throw std::runtime_error("controller-sim did not stop at Ctrl+C:\n" + Log());
  }
}

std::string TSimulator::Log() const {
  std::ifstream in(LogPath, std::ios::binary);
  std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The file is read as binary, so line ends are reduced to a plain newline here.
  std::erase(log, '\r');
  return log;
}

std::vector<TReceived> TSimulator::Received() const {
  // "    1.234 block        128 from 127.0.0.1:50123  30 31 ..."
  std::vector<TReceived> received;
  std::istringstream lines(Log());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    TReceived datagram;
    std::string from;
    // The sample line gives 1.234, "block" and 128, and the word "from" confirms it. A line that
    // breaks this pattern, such as the listening message, fails a read or the comparison and is
    // skipped.
    if (in >> datagram.Seconds >> datagram.Kind >> datagram.Length >> from && from == "from") {
      received.push_back(datagram);
    }
  }
  return received;
}

std::vector<std::uint8_t> TSimulator::Flash(int mcu) const {
  // The same prefix went to --save-flash, so MCU 1 is read from flash-1.bin.
  const auto path = Folder / (kFlashPrefix + std::to_wstring(mcu) + L".bin");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("no flash saved: " + Utf8FromWide(path.native()) + "\n" + Log());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qnf::driver
