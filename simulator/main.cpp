// controller-sim: a motor controller on a loopback UDP port, for trying the update tool by hand.

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/ControllerSimulator.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::SimulatorConfig;

constexpr std::size_t kShownBytes = 24;

constexpr std::string_view kUsage = R"(Usage: controller-sim [options]

Plays a motor controller (application firmware or boot loader) on a UDP port, answering each
datagram to its sender. Prints one line per datagram received and a summary at exit.

No controller at hand? Try the update tool (the window or the command line) against this
program: start it on the tool's port, for example
  controller-sim --port 11880 --mode bootloader --model 0x40 --loader-type 6
and give the tool the address 127.0.0.1.

  --address A            numeric address to bind (default 127.0.0.1); must be loopback
  --allow-non-loopback   permit a non-loopback --address
  --port N               UDP port (default 0: an ephemeral port, printed at start)
  --mode M               application | bootloader: where every MCU starts (default application)
  --model B              model byte the boot loader reports to "I1." (default 0x40)
  --version-digits D     six digits of the application's ":e1" reply (default 010340)
  --wake-reply TEXT      answer to the wake-up "UU" (default: none)
  --mcus N               number of MCUs, 1 or 2 (default 1)
  --loader-type T        boot-loader dialect: 1, 2, 3, 5, 6 or 8 (default 6)
  --start-offset N       flash offset of the first block after a select (default 0x10000)
  --flash-size N         flash bytes per MCU, erased to 0xFF (default 0x80000)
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
  --exit-after S         stop after S seconds (default: at SIGINT or SIGTERM)
  --save-flash PREFIX    at exit, write MCU k's flash to PREFIX<k>.bin
  --help                 show this text
Numbers take a 0x prefix for hexadecimal.
)";

struct Options {
  SimulatorConfig Config;
  std::optional<double> ExitAfterSeconds;
  std::string SaveFlashPrefix;
};

unsigned long ParseNumber(std::string_view option, const std::string& text, unsigned long most) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || text.front() == '-' || value > most) {
    throw std::invalid_argument(std::string(option) + ": bad number '" + text + "'");
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  SimulatorConfig& c = options.Config;
  std::string versionDigits = "010340";
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
      return argv[++i];
    };
    if (option == "--help") {
      std::cout << kUsage;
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
      versionDigits = value();
    } else if (option == "--wake-reply") {
      c.WakeReply = value();
    } else if (option == "--mcus") {
      c.McuCount = static_cast<int>(ParseNumber(option, value(), 9));
    } else if (option == "--loader-type") {
      c.LoaderType = static_cast<std::uint8_t>(ParseNumber(option, value(), 0xFF));
    } else if (option == "--start-offset") {
      c.StartOffset = static_cast<std::uint32_t>(ParseNumber(option, value(), 0xFFFFFFFF));
    } else if (option == "--flash-size") {
      c.FlashSize = ParseNumber(option, value(), 0x10000000);
    } else if (option == "--echo") {
      c.Echo = true;
    } else if (option == "--dongle") {
      c.Dongle = true;
    } else if (option == "--dongle-silent") {
      c.Dongle = true;
      c.DongleAnswersSetup = false;
    } else if (option == "--entry-guard") {
      c.EntryGuard = value();
    } else if (option == "--fault") {
      c.Faults.push_back(qnf::sim::ParseFault(value()));
    } else if (option == "--exit-after") {
      const std::string text = value();
      std::size_t used = 0;
      double seconds = -1;
      try {
        seconds = std::stod(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != text.size() || !(seconds > 0)) {
        throw std::invalid_argument("--exit-after: bad number of seconds '" + text + "'");
      }
      options.ExitAfterSeconds = seconds;
    } else if (option == "--save-flash") {
      options.SaveFlashPrefix = value();
    } else {
      throw std::invalid_argument("unknown option '" + std::string(option) + "'");
    }
  }
  c.VersionReply = qnf::sim::VersionReplyFor(versionDigits);
  return options;
}

std::string ShowBytes(std::string_view bytes) {
  std::ostringstream out;
  const std::size_t shown = std::min(bytes.size(), kShownBytes);
  char hex[4];
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
    out << hex << ' ';
  }
  out << " \"";
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '~');
  }
  out << (bytes.size() > shown ? "\"..." : "\"");
  return out.str();
}

std::string Hex(std::size_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << value;
  return out.str();
}

void PrintSummary(const qnf::sim::ControllerSimulator& simulator) {
  const qnf::sim::SimulatorCounts counts = simulator.Counts();
  std::cout << "summary: " << counts.DatagramsReceived << " datagrams received, "
            << counts.DatagramsSent << " sent, " << counts.FaultsApplied << " faults applied\n";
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
    const auto first = std::find_if(flash.begin(), flash.end(), [](auto b) { return b != 0xFF; });
    if (first != flash.end()) {
      const auto last =
          std::find_if(flash.rbegin(), flash.rend(), [](auto b) { return b != 0xFF; });
      std::cout << ", programmed " << Hex(static_cast<std::size_t>(first - flash.begin())) << ".."
                << Hex(static_cast<std::size_t>(flash.rend() - last - 1));
    }
    std::cout << '\n';
  }
}

void SaveFlash(const qnf::sim::ControllerSimulator& simulator, const std::string& prefix) {
  for (int mcu = 1; mcu <= simulator.Config().McuCount; ++mcu) {
    const std::string path = prefix + std::to_string(mcu) + ".bin";
    const std::vector<std::uint8_t> flash = simulator.Flash(mcu);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(flash.data()),
               static_cast<std::streamsize>(flash.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
    std::cout << "flash of MCU " << mcu << " written to " << path << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(argc, argv);
    std::mutex printing;
    const auto started = std::chrono::steady_clock::now();
    options.Config.OnDatagram = [&](const qnf::sim::TraceEntry& entry) {
      const double seconds = std::chrono::duration<double>(entry.Time - started).count();
      std::lock_guard lock(printing);
      std::printf("%9.3f %-10s %5zu from %s:%u  %s\n", seconds,
                  std::string(qnf::sim::CommandKindName(entry.Kind)).c_str(), entry.Bytes.size(),
                  entry.SenderAddress.c_str(), entry.SenderPort, ShowBytes(entry.Bytes).c_str());
      std::fflush(stdout);
    };

    qnf::sim::ControllerSimulator simulator(options.Config);
    const std::uint16_t port = simulator.Start();
    {
      std::lock_guard lock(printing);
      std::printf("controller-sim listening on %s port %u\n", options.Config.Address.c_str(), port);
      std::fflush(stdout);
    }

    asio::io_context waiting;
    asio::signal_set signals(waiting, SIGINT, SIGTERM);
    asio::steady_timer deadline(waiting);
    signals.async_wait([&](const std::error_code&, int) { waiting.stop(); });
    if (options.ExitAfterSeconds) {
      deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(*options.ExitAfterSeconds)));
      deadline.async_wait([&](const std::error_code& error) {
        if (!error) waiting.stop();
      });
    }
    waiting.run();

    simulator.Stop();
    std::lock_guard lock(printing);
    PrintSummary(simulator);
    if (!options.SaveFlashPrefix.empty()) SaveFlash(simulator, options.SaveFlashPrefix);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "controller-sim: " << error.what() << "\nTry controller-sim --help.\n";
    return 2;
  }
}
