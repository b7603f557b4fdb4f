// controller-sim: a motor controller on a loopback UDP port, for trying the update tool by hand.

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "simulator/RecordedTrace.h"
#include "simulator/SimulatedModels.h"
#include "simulator/TraceReplay.h"
#include "trace/ReplayHandshake.h"
#include "trace/TraceReading.h"

#ifdef _WIN32
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <memory>

#include "platform/WideText.h"
#endif

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::PowerPhase;
using qnf::sim::SimulatorConfig;

// ShowBytes prints at most this many bytes of a datagram, in hex and again as text. The log line
// gives the full length separately, so a longer datagram can still be told from a short one.
constexpr std::size_t kShownBytes = 24;
// A middle dot, in UTF-8.
constexpr std::string_view kNoCharacter = "\xC2\xB7";
// The port the update tool talks to.
constexpr std::uint16_t kToolPort = 11880;
// The application's version digits before the model's two: release 1.3, upgradeable.
constexpr std::string_view kVersionDigitsBeforeModel = "0103";

// The --help option prints this text, a blank line and then ModelTable(). The exit statuses listed
// under --replay describe the constants RunReplay returns, and the defaults named here are set in
// ParseOptions or come from the table of models, so a change on either side needs the other.
constexpr std::string_view kUsage = R"(Usage: controller-sim [options]
       controller-sim --write-image FILE [--model B]
       controller-sim --replay TRACE [--address A] [--port N] [--exit-after S]

Plays a motor controller (application firmware or boot loader) on a UDP port, answering each
datagram to its sender, and, if asked, the power cycle a person puts it through after an update.
Prints one line per datagram received, with where the power cycle stands (on, ended, off, back),
and a summary at exit.

No controller at hand? Try the update tool (the window or the command line) against this
program: start it, write an image for the model it plays, and give the tool the address
127.0.0.1, for example
  controller-sim --once >controller-sim.log &
  controller-sim --write-image fw.QNF
  wifiupdate-cli update fw.QNF --address 127.0.0.1

  --address A            numeric address to bind (default 127.0.0.1); must be loopback
  --allow-non-loopback   permit a non-loopback --address
  --port N               UDP port (default 11880, the tool's; 0: an ephemeral port, printed at
                         start)
  --mode M               application | bootloader: where every MCU starts (default application)
  --model B              the model played: what the boot loader reports to "I1." and the last
                         two of the application's version digits (default 0x0B); for a model of
                         the table below the MCUs, dialect, start offset and flash size follow
  --version-digits D     six digits of the application's ":e1" reply (default 0103 and the model);
                         \xNN stands for the byte NN, to play a reply beyond ASCII
  --wake-reply TEXT      answer to the wake-up "UU" (default: none)
  --mcus N               number of MCUs, 1 or 2 (default: the model's)
  --loader-type T        boot-loader dialect: 1, 2, 3, 5, 6 or 8 (default: the model's)
  --start-offset N       flash offset of the first block after a select (default: the model's)
  --flash-size N         flash bytes per MCU, erased to 0xFF (default: the model's)
  --echo                 the link returns every command ahead of its reply
  --dongle               a dongle in front: "I1." and select go unheard until the serial
                         set-up "AT+UART_CUR=9600,8,1,0,0" CR LF, which it answers "OK" CR LF
  --dongle-silent        the dongle ignores the serial set-up (implies --dongle)
  --entry-guard GGGG     the four characters the application expects behind ":Q" and the MCU
                         digit before it enters the boot loader (default ENTR)
  --fault K:N:A[:P]      inject a fault (repeatable): on the N-th command of kind K (from 1;
                         0 = every), action A with parameter P
                           kinds:   wake wake-byte echo-probe version identify entry sync
                                    attention select at-setup block abort finish unknown
                           actions: no-reply
                                    wrong-checksum  (blocks; P = XOR mask, default 1)
                                    wrong-length    (P = bytes added, negative cuts; default 1)
                                    no-terminator   (last byte of the reply is not '.')
                                    garbage         (P bytes in place of the reply)
                                    delay           (reply P ms late)
                                    extra           (an unsolicited datagram P ms after it)
                                    oversized       (padded to P bytes, default and most 5000)
                                    other-port      (sent from a second socket)
  --power-cycle STAY:OFF once an update has ended (every MCU finished), stay in the boot loader
                         for STAY ms, not yet turned off, then be off for OFF ms, answering
                         nothing, its dongle included (which loses its serial set-up), then come
                         back with every MCU in its application; OFF 0: off for ever; e.g.
                         3000:2000 (default: never power-cycled, it stays in the boot loader)
  --off-silent           while off, keep the port open and silent, so that the log shows what
                         came meanwhile (default: the port is closed, and sends to it refused)
  --version-after D      six digits of the application's ":e1" reply once back, \xNN as in
                         --version-digits (default: the digits before the update with the second
                         pair raised by one, 010340 -> 010440)
  --once                 stop once an update has ended: every MCU finished, or one aborted; with
                         --power-cycle, once the application, back, has been asked its version,
                         or once the controller is off for ever
  --exit-after S         stop after S seconds (default: at SIGINT or SIGTERM)
  --save-flash PREFIX    at exit, write MCU k's flash to PREFIX<k>.bin
  --write-image FILE     write an image that fits the model played to FILE and exit: erased,
                         its model byte in place, and four blocks of data from the start offset
  --replay TRACE         play the controller's side of a trace the update tool wrote (either
                         window or the command line, on either system) instead of a controller:
                         each datagram the tool sends is matched against the next one the trace
                         recorded as sent, and what the trace recorded after it goes back after
                         the recorded delay; nothing where the trace recorded a time-out. From the
                         first datagram that differs on, nothing is answered. It ends once the
                         trace is played out, or has diverged, and the tool has been quiet for a
                         moment. Exit status: 0 the tool sent exactly what the trace recorded;
                         3 it differed (something else, more, or quiet before the trace's end),
                         said on standard error with the trace's line, expected and got in hex;
                         4 replayed as far as the trace tells (it was cut, or has no outcome);
                         2 the trace cannot be read, or is of a format not known here;
                         5 another program holds the port
  --version              show the simulator's version
  --help                 show this text
Numbers take a 0x prefix for hexadecimal.
)";

using namespace qnf::replay;
// Bad usage: options that cannot run, and a trace that cannot be replayed among them.
constexpr int kRefused = kTraceRefused;
// The options a replay takes; the trace decides all else.
constexpr std::array<std::string_view, 4> kReplayOptions{"--replay", "--address", "--port",
                                                         "--exit-after"};

// What ParseOptions makes of the command line, and what main chooses its task from: a non-empty
// WriteImage comes first, then a non-empty Replay, and otherwise the simulator runs. An empty
// string stands for an option that was not given.
struct Options {
  // A replay reads just the address and the port from here. The fields that depend on the model
  // are not filled in for it, because ParseOptions returns before that step.
  SimulatorConfig Config;
  std::string Replay;
  // Empty means no time limit. ParseOptions lets in nothing but numbers above zero.
  std::optional<double> ExitAfterSeconds;
  std::string SaveFlashPrefix;
  std::string WriteImage;
  // Read by the two callbacks in main, which end the wait when the update, or the power cycle
  // after it, is over.
  bool Once = false;
};

// The prefix is written as text and not through std::showbase, since std::uppercase would turn
// that into "0X" and zero would get no prefix at all. 8000 gives "0x1F40".
std::string Hex(std::size_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << value;
  return out.str();
}

// Two digits, as a model byte is written.
std::string Hex2(std::uint8_t value) {
  // Two digits and the terminator need three of the eight bytes. The leading zero matters to
  // ParseOptions, which appends this to four version digits and needs six in all: 11 must give
  // "0B", not "B".
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The table of models for --help, from the rows themselves.
std::string ModelTable() {
  std::ostringstream out;
  out << "Models played with their own MCUs, dialect, start offset and flash, and what an image "
         "for each\nholds (--write-image):\n"
      << "  model  MCUs  type  image size        model byte at  start     flash\n";
  for (const qnf::sim::SimulatedModel& m : qnf::sim::kSimulatedModels) {
    // The widths in the format line up with the heading above, so the two change together. The
    // strings made for each %s live until the call has returned, and snprintf would cut a row that
    // is too long instead of writing past the buffer.
    char line[128];
    std::snprintf(line, sizeof line, "  0x%s   %-4d  %-4u  %-8s%8s  %-13s  %-8s  %s\n",
                  Hex2(m.ModelByte).c_str(), m.McuCount, unsigned{m.LoaderType},
                  Hex(m.ImageSize).c_str(), ("(" + std::to_string(m.ImageSize) + ")").c_str(),
                  Hex(m.ModelByteOffset).c_str(), Hex(m.StartOffset).c_str(),
                  Hex(m.FlashSize).c_str());
    out << line;
  }
  return out.str();
}

// Turns the whole of text into a number from 0 to most, or throws std::invalid_argument naming the
// option. Callers pass the largest value of the type they cast to, or a smaller one, so that the
// cast cannot change the number.
unsigned long ParseNumber(std::string_view option, const std::string& text, unsigned long most) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    // Base 0 lets the prefix choose the base: "0x0B" is 11, "11" is 11, and a leading zero means
    // octal, so "010" is 8.
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    // Both ways std::stoul can fail, no number and one out of range, are sent to the check below,
    // so that the message names the option and the text.
    used = 0;
  }
  // Comparing used with the size refuses trailing characters, as in "12x". An empty text needs its
  // own test, because there used and the size are both 0. So does a leading minus, because
  // std::stoul accepts "-1" and wraps it round to a huge value.
  if (used != text.size() || text.empty() || text.front() == '-' || value > most) {
    throw std::invalid_argument(std::string(option) + ": bad number '" + text + "'");
  }
  return value;
}

// "\xNN" as the byte NN; every other character as itself.
std::string WithByteEscapes(std::string_view option, const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that no 'x' follows is copied like other characters, so there is no escape for
    // the backslash itself.
    if (text.compare(i, 2, "\\x") != 0) {
      bytes += text[i];
      continue;
    }
    // Since two characters matched at i, i + 2 is at most the size and substr cannot throw; at the
    // end of the text it returns fewer digits or none. With none, "0x" is left, of which just the
    // "0" is a number, so ParseNumber refuses it.
    const std::string digits = text.substr(i + 2, 2);
    bytes += static_cast<char>(ParseNumber(option, "0x" + digits, 0xFF));
    // With the loop's own step this passes the four characters of an escape: "\xC3A" gives the
    // byte C3 and then 'A'.
    i += 3;
  }
  return bytes;
}

// The words after the program's name, in UTF-8. Windows hands main() its words in the ANSI code
// page, where a folder named outside it arrives as question marks, so there they are read again
// as UTF-16.
std::vector<std::string> ProgramWords([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  int count = 0;
  // CommandLineToArgvW returns the array and its strings as one allocation, which has to be
  // released with LocalFree and not with delete, hence the deleter.
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<std::string> utf8;
  // Index 0 is the program's name. Should the call above have failed, the pointer is null and the
  // result is an empty list, as if no options had been given.
  for (int i = 1; words && i < count; ++i) utf8.push_back(qnf::Utf8FromWide(words.get()[i]));
  return utf8;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// A name from ProgramWords as the file calls take it: UTF-16 on Windows.
std::filesystem::path FilePath(const std::string& name) {
#ifdef _WIN32
  // A name that has no UTF-16 form is refused here, before a file call could create or open
  // something under another name.
  std::optional<std::wstring> wide = qnf::WideFromUtf8(name);
  if (!wide) throw std::invalid_argument("'" + name + "' names no file");
  return std::filesystem::path(std::move(*wide));
#else
  return std::filesystem::path(name);
#endif
}

// Reads the words once from left to right, then settles what depends on several options at once.
// Values the model decides are kept as optionals until the end, so "--flash-size 0x8000 --model
// 0x0B" means the same in either order. A repeated option overwrites its earlier value, except
// --fault, which adds one more. Bad input throws std::invalid_argument, which main turns into
// kRefused.
Options ParseOptions(const std::vector<std::string>& words) {
  Options options;
  SimulatorConfig& c = options.Config;
  c.Port = kToolPort;
  c.ModelByte = qnf::sim::kDefaultModel;
  // What the model decides unless given.
  std::optional<std::string> versionDigits;
  std::optional<int> mcus;
  std::optional<std::uint8_t> loaderType;
  std::optional<std::uint32_t> startOffset;
  std::optional<std::size_t> flashSize;
  std::optional<std::string> versionAfter;
  bool offSilent = false;
  // The options met, without their values, for the check a replay needs after the loop. The views
  // point into words, which the caller keeps alive and nothing here changes.
  std::vector<std::string_view> given;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view option = words[i];
    given.push_back(option);
    // Takes the word after the option and moves the loop's index onto it, so that the loop goes on
    // behind it. The word is taken whatever it looks like: in "--port --echo" the text "--echo"
    // becomes the port and is refused as a bad number. Call it once per option, as each call uses
    // up a word.
    auto value = [&]() -> std::string {
      if (i + 1 >= words.size()) {
        throw std::invalid_argument(std::string(option) + " needs a value");
      }
      return words[++i];
    };
    if (option == "--help") {
      std::cout << kUsage << '\n' << ModelTable();
      std::exit(0);
    } else if (option == "--version") {
      std::cout << "controller-sim " << QNF_VERSION << '\n';
      std::exit(0);
    } else if (option == "--address") {
      c.Address = value();
    } else if (option == "--allow-non-loopback") {
      c.AllowNonLoopback = true;
    } else if (option == "--port") {
      c.Port = static_cast<std::uint16_t>(ParseNumber(option, value(), 0xFFFF));
    } else if (option == "--mode") {
      const std::string mode = value();
      if (mode == "application") {
        c.Mode = ControllerMode::Application;
      } else if (mode == "bootloader") {
        c.Mode = ControllerMode::BootLoader;
      } else {
        throw std::invalid_argument("--mode is application or bootloader, not '" + mode + "'");
      }
    } else if (option == "--model") {
      c.ModelByte = static_cast<std::uint8_t>(ParseNumber(option, value(), 0xFF));
    } else if (option == "--version-digits") {
      versionDigits = WithByteEscapes(option, value());
    } else if (option == "--wake-reply") {
      c.WakeReply = value();
    } else if (option == "--mcus") {
      mcus = static_cast<int>(ParseNumber(option, value(), 9));
    } else if (option == "--loader-type") {
      loaderType = static_cast<std::uint8_t>(ParseNumber(option, value(), 0xFF));
    } else if (option == "--start-offset") {
      startOffset = static_cast<std::uint32_t>(ParseNumber(option, value(), 0xFFFFFFFF));
    } else if (option == "--flash-size") {
      // The bound is 256 MiB for each MCU, which keeps a slip of the keyboard from asking for a
      // huge buffer.
      flashSize = ParseNumber(option, value(), 0x10000000);
    } else if (option == "--echo") {
      c.Echo = true;
    } else if (option == "--dongle") {
      c.Dongle = true;
    } else if (option == "--dongle-silent") {
      // Sets both fields, while --dongle sets just the first, so the two options can come in
      // either order and the dongle stays silent.
      c.Dongle = true;
      c.DongleAnswersSetup = false;
    } else if (option == "--entry-guard") {
      c.EntryGuard = value();
    } else if (option == "--fault") {
      c.Faults.push_back(qnf::sim::ParseFault(value()));
    } else if (option == "--power-cycle") {
      c.PowerCycleAfterUpdate = qnf::sim::ParsePowerCycle(value());
    } else if (option == "--off-silent") {
      // Held back until the loop is over, since --power-cycle, whose settings it changes, may come
      // later on the command line. The same goes for --version-after.
      offSilent = true;
    } else if (option == "--version-after") {
      versionAfter = WithByteEscapes(option, value());
    } else if (option == "--exit-after") {
      const std::string text = value();
      std::size_t used = 0;
      double seconds = -1;
      try {
        seconds = std::stod(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // The test is written as !(seconds > 0) because NaN, which std::stod can read, fails every
      // comparison and would slip through seconds <= 0. A text that is no number leaves seconds at
      // -1 and is refused here too, even when it is empty and used equals its size.
      if (used != text.size() || !(seconds > 0)) {
        throw std::invalid_argument("--exit-after: bad number of seconds '" + text + "'");
      }
      options.ExitAfterSeconds = seconds;
    } else if (option == "--save-flash") {
      options.SaveFlashPrefix = value();
    } else if (option == "--write-image") {
      options.WriteImage = value();
    } else if (option == "--once") {
      options.Once = true;
    } else if (option == "--replay") {
      options.Replay = value();
    } else {
      throw std::invalid_argument("unknown option '" + std::string(option) + "'");
    }
  }
  // Checked after the loop because --replay may stand anywhere among the options. An option that
  // would have no effect on a replay is refused rather than ignored, so nobody takes it for part
  // of the result.
  if (!options.Replay.empty()) {
    for (const std::string_view option : given) {
      if (option.starts_with("--") &&
          std::ranges::find(kReplayOptions, option) == kReplayOptions.end()) {
        throw std::invalid_argument(std::string(option) +
                                    " is not taken with --replay: the trace decides what the "
                                    "controller does");
      }
    }
    return options;
  }
  // A controller reports one model whether it runs its application or waits in its boot loader,
  // so that an update leaves it ready for the next.
  const qnf::sim::SimulatedModel* model = qnf::sim::FindSimulatedModel(c.ModelByte);
  // A model byte outside the table borrows the default model's shape but is still the byte
  // reported, as c.ModelByte stays as given. The default model must have a row in the table, since
  // its pointer is used without a test.
  const qnf::sim::SimulatedModel& shape =
      model ? *model : *qnf::sim::FindSimulatedModel(qnf::sim::kDefaultModel);
  c.McuCount = mcus.value_or(shape.McuCount);
  c.LoaderType = loaderType.value_or(shape.LoaderType);
  c.StartOffset = startOffset.value_or(shape.StartOffset);
  c.FlashSize = flashSize.value_or(shape.FlashSize);
  // For model 0x0B with no digits given, "0103" and "0B" make "01030B". VersionReplyFor then makes
  // the whole reply out of the six digits.
  c.VersionReply = qnf::sim::VersionReplyFor(
      versionDigits.value_or(std::string(kVersionDigitsBeforeModel) + Hex2(c.ModelByte)));
  // The two options describe the time when the controller is off and when it is back, which never
  // comes without a power cycle. If both were given, the message names --off-silent.
  if (!c.PowerCycleAfterUpdate) {
    if (offSilent || versionAfter) {
      throw std::invalid_argument(std::string(offSilent ? "--off-silent" : "--version-after") +
                                  " needs --power-cycle");
    }
    return options;
  }
  c.PowerCycleAfterUpdate->PortClosedWhileOff = !offSilent;
  // Without one, every update brings the version before raised.
  if (versionAfter)
    c.PowerCycleAfterUpdate->VersionReply = qnf::sim::VersionReplyFor(*versionAfter);
  return options;
}

// Writes the image of the table's model. Unlike ParseOptions it does not fall back on the default
// model, and a --start-offset or --flash-size given beside --write-image does not alter the image,
// because just the model byte is passed in.
void WriteImage(const std::string& path, std::uint8_t modelByte) {
  const qnf::sim::SimulatedModel* model = qnf::sim::FindSimulatedModel(modelByte);
  if (model == nullptr) {
    throw std::invalid_argument("no image is known for model 0x" + Hex2(modelByte) +
                                "; see --help for the models");
  }
  const std::vector<std::uint8_t> image = qnf::sim::ModelImage(*model);
  std::ofstream file(FilePath(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  // Closed before the test because the stream buffers: a full disk may show itself only when the
  // last bytes are flushed. A failed open is caught by the same test, as the stream keeps its
  // error state.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
  // Each loader type in the table of models needs a dialect of its own, because the pointer is
  // used without a test.
  const std::size_t blockSize = qnf::sim::FindLoaderDialect(model->LoaderType)->BlockSize;
  // The second address is that of the last data byte, hence the minus one. With four blocks of 64
  // bytes from 0x1000, say, the range reads 0x1000..0x10FF.
  std::cout << "Wrote " << path << ": an image for model 0x" << Hex2(modelByte) << ", "
            << image.size() << " bytes, its model byte at " << Hex(model->ModelByteOffset)
            << ", data at " << Hex(model->StartOffset) << ".."
            << Hex(model->StartOffset + qnf::sim::kImageDataBlocks * blockSize - 1) << ".\n";
}

// Every MCU has finished, or one has aborted: an update has ended either way.
bool UpdateEnded(const qnf::sim::ControllerSimulator& simulator) {
  bool allFinished = true;
  // MCUs are numbered from 1. With two of them, a finish on the first alone is not the end, but an
  // abort on either is, even if the other has finished.
  for (int mcu = 1; mcu <= simulator.Config().McuCount; ++mcu) {
    const qnf::sim::McuStatus status = simulator.Mcu(mcu);
    if (status.Aborts > 0) return true;
    allFinished = allFinished && status.Finishes > 0;
  }
  return allFinished;
}

// The bytes with kNoCharacter for each that does not print, as the tool's traces show them, so
// that a '~' shown is a '~' taken.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    // The range is that of printable ASCII, space to '~', spelled out so that the locale has no
    // say. A byte outside it becomes the two bytes of kNoCharacter, so the result can be longer
    // than the input.
    if (c >= 0x20 && c < 0x7F) {
      text += b;
    } else {
      text += kNoCharacter;
    }
  }
  return text;
}

// Gives the hex and then the text: "UU" becomes 55 55  "UU". Of a 30-byte datagram the first 24
// bytes are shown, and the dots stand outside the closing quote so that they are not read as data.
std::string ShowBytes(std::string_view bytes) {
  std::ostringstream out;
  const std::size_t shown = std::min(bytes.size(), kShownBytes);
  char hex[4];
  for (std::size_t i = 0; i < shown; ++i) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and would
    // print as FFFFFFC3 in place of C3, cut short by the buffer.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
    out << hex << ' ';
  }
  out << " \"" << Printable(bytes.substr(0, shown)) << (bytes.size() > shown ? "\"..." : "\"");
  return out.str();
}

// What the controller does from this change on, for the line the log shows as it happens.
std::string PowerChangeText(const qnf::sim::PowerChange& change, const SimulatorConfig& config) {
  const std::optional<qnf::sim::PowerCycle>& cycle = config.PowerCycleAfterUpdate;
  switch (change.Phase) {
    case PowerPhase::On:
      break;
    case PowerPhase::UpdateEnded:
      // This phase is also reached without --power-cycle, so cycle may be empty here and is tested
      // first.
      return cycle ? "every MCU has finished; in its boot loader until turned off in " +
                         std::to_string(cycle->BootLoaderFor.count()) + " ms"
                   : "every MCU has finished; it stays in its boot loader";
    // Here cycle is read without a test, so this phase may be reported only for a configuration
    // that holds a power cycle. The handler in main relies on the same.
    case PowerPhase::Off:
      return std::string("turned off, answering nothing, its port ") +
             (cycle->PortClosedWhileOff ? "closed" : "open") +
             (cycle->OffFor == qnf::sim::kOffForEver
                  ? ", for ever"
                  : ", for " + std::to_string(cycle->OffFor.count()) + " ms");
    // The change must carry a version reply in this phase, as substr throws on an empty one.
    // Digits given as \xNN may not be printable, hence the call of Printable.
    case PowerPhase::Back:
      // The digits between the reply's first and last byte.
      return "on again, every MCU in its application, version " +
             Printable(std::string_view(change.VersionReply).substr(1, 6));
  }
  return "on";
}

// Call it after the simulator has stopped, so that the counts, the MCUs and the flash belong to
// the same moment. The time in started has to be the one the log lines count from, or the times
// printed here would not agree with them.
void PrintSummary(const qnf::sim::ControllerSimulator& simulator,
                  std::chrono::steady_clock::time_point started) {
  const qnf::sim::SimulatorCounts counts = simulator.Counts();
  std::cout << "summary: " << counts.DatagramsReceived << " datagrams received, "
            << counts.DatagramsSent << " sent, " << counts.FaultsApplied << " faults applied\n";
  // The cast needs the command kinds to be numbered from 0 without gaps, in the order of ByKind.
  // Kinds that never came are left out.
  for (std::size_t k = 0; k < qnf::sim::kCommandKindCount; ++k) {
    if (counts.ByKind[k] == 0) continue;
    std::cout << "  " << qnf::sim::CommandKindName(static_cast<CommandKind>(k)) << ": "
              << counts.ByKind[k] << '\n';
  }
  for (int mcu = 1; mcu <= simulator.Config().McuCount; ++mcu) {
    const qnf::sim::McuStatus status = simulator.Mcu(mcu);
    const std::vector<std::uint8_t> flash = simulator.Flash(mcu);
    std::cout << "  MCU " << mcu << ": "
              << (status.Mode == ControllerMode::BootLoader ? "boot loader" : "application") << ", "
              << status.BlocksAccepted << " blocks accepted, " << status.ChecksumFaults
              << " checksum faults, " << status.MalformedBlocks << " malformed, " << status.Finishes
              << " finishes, " << status.Aborts << " aborts";
    // An erased byte is 0xFF, so the range runs from the first byte that differs to the last. Gaps
    // inside it are not shown, and data bytes of 0xFF at either edge count as erased. An MCU whose
    // flash is blank gets no range.
    const auto first = std::find_if(flash.begin(), flash.end(), [](auto b) { return b != 0xFF; });
    if (first != flash.end()) {
      const auto last =
          std::find_if(flash.rbegin(), flash.rend(), [](auto b) { return b != 0xFF; });
      // The distance from last to rend() counts the bytes up to and including the last programmed
      // one, so one less is its offset. With bytes programmed at 4 and 9, it is 10 - 1, and the
      // line reads 0x4..0x9.
      std::cout << ", programmed " << Hex(static_cast<std::size_t>(first - flash.begin())) << ".."
                << Hex(static_cast<std::size_t>(flash.rend() - last - 1));
    }
    std::cout << '\n';
  }
  const std::vector<qnf::sim::PowerChange> changes = simulator.PowerChanges();
  if (!changes.empty()) {
    std::cout << "  power:";
    const char* separator = " ";
    for (const qnf::sim::PowerChange& change : changes) {
      char at[32];
      std::snprintf(at, sizeof at, "%.3f s",
                    std::chrono::duration<double>(change.Time - started).count());
      std::cout << separator
                << (change.Phase == PowerPhase::UpdateEnded
                        ? std::string_view("update ended")
                        : qnf::sim::PowerPhaseName(change.Phase))
                << " at " << at;
      separator = ", ";
    }
    std::cout << '\n';
  }
}

// Writes one file per MCU, replacing any of that name. The number is appended to the prefix as it
// stands: "out/f" gives out/f1.bin and out/f2.bin. A failure throws and leaves the remaining MCUs
// unsaved.
void SaveFlash(const qnf::sim::ControllerSimulator& simulator, const std::string& prefix) {
  for (int mcu = 1; mcu <= simulator.Config().McuCount; ++mcu) {
    const std::string path = prefix + std::to_string(mcu) + ".bin";
    const std::vector<std::uint8_t> flash = simulator.Flash(mcu);
    std::ofstream file(FilePath(path), std::ios::binary);
    file.write(reinterpret_cast<const char*>(flash.data()),
               static_cast<std::streamsize>(flash.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
    std::cout << "flash of MCU " << mcu << " written to " << path << '\n';
  }
}

// Set by the signal handler and polled by RunReplay. It is never cleared, since the process plays
// one trace and ends.
std::atomic<bool> ReplayInterrupted{false};

// A signal handler may do little more than set a lock-free atomic: taking the printing lock or
// stopping the replay from here could deadlock, so that is left to the loop in RunReplay.
extern "C" void InterruptReplay(int) {
  ReplayInterrupted = true;
}

// Plays the controller's side of a trace; returns the exit status.
int RunReplay(const Options& options) {
  const auto read = qnf::ReadTraceFile(FilePath(options.Replay));
  if (const auto* refused = std::get_if<qnf::TraceUnreadable>(&read)) {
    std::cerr << "controller-sim: cannot replay " << options.Replay << ": " << refused->Reason
              << '\n';
    return kTraceRefused;
  }
  qnf::sim::RecordedTrace trace = qnf::sim::RecordedTraceOf(std::get<qnf::ReadTrace>(read));
  // Shared by this thread and the replay's, which calls OnLine. It is declared before the replay
  // so that it is destroyed after it, as the callback holds a reference to it.
  std::mutex printing;
  qnf::sim::ReplayConfig config;
  config.Address = options.Config.Address;
  config.Port = options.Config.Port;
  config.OnLine = [&printing](const std::string& line) {
    std::lock_guard lock(printing);
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so that a log sent to a file or a pipe can be followed while the
    // replay runs.
    std::fflush(stdout);
  };
  // This and the text below are taken from the trace now, because it is moved into the replay a
  // few lines further on.
  const std::size_t recorded = trace.Exchanges.size();
  const std::string about =
      std::to_string(recorded) + " datagrams to match, recorded by version " +
      (trace.ToolVersion.empty() ? std::string("unknown") : trace.ToolVersion) + " (trace format " +
      std::to_string(trace.Format) + "), command \"" + trace.Command + "\", image " +
      (trace.Image.empty() ? std::string("none") : '"' + trace.Image + '"') + ", dongle " +
      (trace.Dongle ? (*trace.Dongle ? "ticked" : "not ticked") : "unknown") + ", entry guard \"" +
      trace.EntryGuard + "\", outcome " + (trace.Outcome.empty() ? "none" : trace.Outcome);
  qnf::sim::TraceReplay replay(std::move(trace), config);
  std::uint16_t port = 0;
  try {
    port = replay.Start();
  } catch (const std::system_error& failure) {
    // A port in use has an exit status of its own, so that a caller can tell it from a bad trace.
    // Other failures of the bind are passed on to main and end with kRefused.
    if (failure.code() != asio::error::address_in_use) throw;
    std::cerr << "controller-sim: cannot replay on " << config.Address << " port " << config.Port
              << ": another program holds the port (" << failure.code().message() << ")\n";
    return kReplayPortTaken;
  }
  {
    std::lock_guard lock(printing);
    // Shows the bound port, which differs from the configured one when that is 0. The lock is
    // needed because the replay's thread is already running and may be logging.
    std::fputs(ReadyLine(options.Replay, config.Address, port, about).c_str(), stdout);
    std::fflush(stdout);
  }
  // Installed once the replay has started; until then the signals end the process in the usual
  // way. From here on they lead to a report and an exit status.
  std::signal(SIGINT, InterruptReplay);
  std::signal(SIGTERM, InterruptReplay);
  const auto deadline =
      options.ExitAfterSeconds
          ? std::optional(std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(*options.ExitAfterSeconds)))
          : std::nullopt;
  // The body is empty because WaitForEnd does the waiting. Its 100 ms limit is what lets a signal
  // or the deadline be noticed, within about that time.
  while (!replay.WaitForEnd(std::chrono::milliseconds(100)) && !ReplayInterrupted &&
         (!deadline || std::chrono::steady_clock::now() < *deadline)) {
  }
  // Joins the replay's thread, so the result read next is final. It has to come before the lock
  // below is taken: that thread takes the same lock in OnLine, and joining it while holding the
  // lock could wait for ever.
  replay.Stop();
  const qnf::sim::ReplayResult result = replay.Result();
  std::lock_guard lock(printing);
  switch (result.Ending) {
    case qnf::sim::ReplayEnding::PlayedOut:
      std::cout << result.Report << std::flush;
      return kReplayedAsRecorded;
    case qnf::sim::ReplayEnding::ReachedLimit:
      std::cerr << result.Report << std::flush;
      return kReplayReachedLimit;
    // A replay cut short by a signal or by --exit-after shares the status of one that diverged,
    // since the tool was not seen to send all that was recorded. The report tells them apart.
    case qnf::sim::ReplayEnding::Diverged:
    case qnf::sim::ReplayEnding::Playing:
    case qnf::sim::ReplayEnding::Stopped:
      break;
  }
  std::cerr << result.Report << std::flush;
  return kReplayDiffered;
}

}  // namespace

// Reads the options and then writes an image, replays a trace or runs the simulator. In the last
// case the simulator works on its own thread and calls back from there, while this thread sleeps
// in waiting.run() until a signal, the time limit or a callback under --once stops it. What is
// thrown on the way, from a bad option to a file that cannot be written, is printed at the end and
// gives kRefused.
int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(ProgramWords(argc, argv));
    if (!options.WriteImage.empty()) {
      WriteImage(options.WriteImage, options.Config.ModelByte);
      return 0;
    }
    if (!options.Replay.empty()) return RunReplay(options);
    // This and the next few variables are used by the callbacks on the simulator's thread, so they
    // are declared before the simulator and outlive it.
    std::mutex printing;
    // Carries no datagrams, just the signals, the time limit and the wait for either. Its stop()
    // may be called from another thread, and one that comes before run() is not lost: run() then
    // returns at once.
    asio::io_context waiting;
    // The callback has to be in the configuration before the simulator exists, so it reaches the
    // simulator through this pointer, which is null until then.
    const qnf::sim::ControllerSimulator* running = nullptr;
    const auto started = std::chrono::steady_clock::now();
    const bool powerCycled = options.Config.PowerCycleAfterUpdate.has_value();
    options.Config.OnDatagram = [&](const qnf::sim::TraceEntry& entry) {
      const double seconds = std::chrono::duration<double>(entry.Time - started).count();
      {
        std::lock_guard lock(printing);
        // The phase comes after the sender: what reads these lines takes the time, the kind, the
        // length and "from" first.
        std::printf("%9.3f %-10s %5zu from %s:%u %-5s  %s\n", seconds,
                    std::string(qnf::sim::CommandKindName(entry.Kind)).c_str(), entry.Bytes.size(),
                    entry.SenderAddress.c_str(), entry.SenderPort,
                    std::string(qnf::sim::PowerPhaseName(entry.Phase)).c_str(),
                    ShowBytes(entry.Bytes).c_str());
        std::fflush(stdout);
      }
      // The reply to this command still goes out: the simulator's thread sends it before it
      // takes the next step, and stopping waits for that.
      const bool done =
          powerCycled ? entry.Kind == CommandKind::Version && entry.Phase == PowerPhase::Back
                      : (entry.Kind == CommandKind::Finish || entry.Kind == CommandKind::Abort) &&
                            running && UpdateEnded(*running);
      // Without a power cycle, done means the finish or abort that ended the update. With one, it
      // means the first version command after the controller is back, so the tool can still check
      // the new version before the program stops.
      if (options.Once && done) waiting.stop();
    };
    options.Config.OnPowerChange = [&](const qnf::sim::PowerChange& change) {
      const double seconds = std::chrono::duration<double>(change.Time - started).count();
      {
        std::lock_guard lock(printing);
        std::printf("%9.3f %s: %s\n", seconds,
                    std::string(qnf::sim::PowerPhaseName(change.Phase)).c_str(),
                    PowerChangeText(change, options.Config).c_str());
        std::fflush(stdout);
      }
      // Nothing more can happen to a controller that stays off.
      if (options.Once && change.Phase == PowerPhase::Off &&
          options.Config.PowerCycleAfterUpdate->OffFor == qnf::sim::kOffForEver) {
        waiting.stop();
      }
    };

    qnf::sim::ControllerSimulator simulator(options.Config);
    // Set before Start(), so that the simulator's thread finds it in place at the first datagram.
    running = &simulator;
    const std::uint16_t port = simulator.Start();
    {
      std::lock_guard lock(printing);
      std::printf("controller-sim listening on %s port %u as model 0x%s\n",
                  options.Config.Address.c_str(), port, Hex2(options.Config.ModelByte).c_str());
      std::fflush(stdout);
    }

    asio::signal_set signals(waiting, SIGINT, SIGTERM);
    asio::steady_timer deadline(waiting);
    // This pending wait also keeps run() from returning: without --exit-after it is the one piece
    // of work the context has.
    signals.async_wait([&](const std::error_code&, int) { waiting.stop(); });
    if (options.ExitAfterSeconds) {
      deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(*options.ExitAfterSeconds)));
      deadline.async_wait([&](const std::error_code& error) {
        // An error means that the wait was cancelled and the time has not run out.
        if (!error) waiting.stop();
      });
    }
    waiting.run();

    // Done before the lock is taken, for a callback still running may need that lock to finish.
    // Afterwards no further datagram changes the counts or the flash that are printed and saved
    // below.
    simulator.Stop();
    std::lock_guard lock(printing);
    PrintSummary(simulator, started);
    if (!options.SaveFlashPrefix.empty()) SaveFlash(simulator, options.SaveFlashPrefix);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "controller-sim: " << error.what() << "\nTry controller-sim --help.\n";
    return kRefused;
  }
}
