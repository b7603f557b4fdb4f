// update-bench: full-size updates of every programming profile against controller-sim over
// loopback, with the protocol's real pauses; prints per case the wall time against the pauses
// the protocol requires, the longest freeze of the window, the CPU time per block of the engine's
// thread and of the window's, and the peak memory, and checks that every MCU's flash equals the
// image.
//
//   update-bench [CASE...]     cases by name (see --list); default: QNF_BENCH_CASES (comma-
//                              separated) or the full set
//   update-bench --quick CASE  the runs alone, judged by their completion and flash, with a short
//                              hang margin and without the targets, which a loaded machine
//                              moves, or the wake-up figures: what the test command runs
//   update-bench --many [--quick]  one wifiupdate-cli updating 1, 4 and 16 controllers side by
//                              side: wall time of N over one's, the tool's peak memory
//   update-bench --list
//   update-bench --wake-cost [FILE]  what a pause does to the cost of the engine's per-block
//                                    work, printed, and its figures written to FILE
//
// Exit status: 0 when every run completed and every target held, 1 when a run failed (a message
// box, no "Update Complete", wrong flash, wrong block count, a hang), 2 when runs completed but a
// target was missed (never with --quick).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/ControllerProcess.h"
#include "bench/ManyControllersBench.h"
#include "bench/SleepProbe.h"
#include "bench/ToolRun.h"
#include "bench/WakeCost.h"

namespace qnf::bench {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunUpdateOption = "--run-update";
constexpr auto kWakeCostOption = "--wake-cost";
constexpr auto kQuickOption = "--quick";
constexpr auto kManyOption = "--many";
// Ratio of wall time to the protocol floor that the pause-dominated types must stay within.
constexpr double kPauseDominatedRatio = 1.01;
// Wall time per block beyond the floor that the round-trip-dominated types must stay under.
constexpr double kRoundTripMsPerBlock = 1.0;
// The engine's CPU time per block in the transfer that every profile must stay well under; for
// types 5 and 6 net of what their pauses add, as measured on this machine (WakeCost.h): a woken
// thread there pays more for its sleep and wake-up than for the block's work.
constexpr double kCpuUsPerBlock = 100.0;
// The longest the window may go without handling an event while an update runs.
constexpr double kFreezeMs = 50.0;
// A run that takes this much longer than its floor has hung.
constexpr unsigned kHangMarginSeconds = 120;
// The same for a quick run, which the test command makes beside the rest of the suite.
constexpr unsigned kQuickHangMarginSeconds = 30;

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::optional<Case> FindCase(const std::string& name) {
  for (const Profile& p : kProfiles) {
    for (Link link : {Link::Direct, Link::Echo, Link::Dongle}) {
      const Case c{&p, link};
      if (CaseName(c) == name) return c;
    }
  }
  return std::nullopt;
}

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  std::istringstream in(text);
  while (std::getline(in, name, ',')) {
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Data over the whole file, never 0xFF, so that no block is trimmed and the type-1 boot loaders
// get every byte unchanged; the model byte in its place.
std::vector<std::uint8_t> FullSizeImage(const Profile& p) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(p.FileLength));
  std::mt19937 random(p.RawCode * 2654435761u);
  std::uniform_int_distribution<int> byte(0x00, 0xFE);
  for (auto& b : image) b = static_cast<std::uint8_t>(byte(random));
  image[static_cast<std::size_t>(p.IDAddress)] = p.ImageByte;
  return image;
}

std::vector<std::string> SimulatorOptions(const Case& c) {
  const Profile& p = *c.Row;
  std::vector<std::string> options{
      "--mode", p.BootLoader ? "bootloader" : "application", "--model", std::to_string(p.RawCode),
      "--version-digits", "0103" + Hex2(p.RawCode),
      // Answering the wake-up spares detection the second wake-up's waits.
      "--wake-reply", ".", "--mcus", std::to_string(p.McuCount), "--loader-type",
      std::to_string(p.LoaderType), "--start-offset", std::to_string(p.StartAddress),
      "--flash-size", std::to_string(p.FlashLength)};
  if (c.Via == Link::Echo) options.push_back("--echo");
  if (c.Via == Link::Dongle) options.push_back("--dongle");
  return options;
}

struct Outcome {
  Case Which;
  ToolRunResult Tool;
  std::vector<McuSummary> Mcus;
  std::vector<std::string> Problems;  // any one fails the run
  double FloorS = 0;
  // How long, within the window's longest freeze, a sleeping probe thread was held up as well.
  std::int64_t ProbeGapNs = 0;
  // What one pause adds to the engine's CPU time on this machine.
  double WakeUsPerPause = 0;

  std::int64_t TotalBlocks() const { return BlocksPerMcu(*Which.Row) * Which.Row->McuCount; }
  double WallS() const { return static_cast<double>(Tool.WallNs) / 1e9; }
  double Ratio() const { return WallS() / FloorS; }
  double BeyondMsPerBlock() const {
    return (WallS() - FloorS) * 1e3 / static_cast<double>(TotalBlocks());
  }
  double FreezeMs() const { return static_cast<double>(Tool.LongestFreezeNs) / 1e6; }
  double ProbeGapMs() const { return static_cast<double>(ProbeGapNs) / 1e6; }
  double FreezeRanMs() const { return static_cast<double>(Tool.FreezeRanNs) / 1e6; }
  // How long the window's thread waited for a CPU within its longest freeze, "-" where the
  // kernel does not say.
  std::string FreezeQueuedMs() const {
    if (Tool.FreezeQueuedNs < 0) return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(Tool.FreezeQueuedNs) / 1e6);
    return text;
  }
  double WindowCpuUsPerBlock() const {
    return static_cast<double>(Tool.WindowCpuNs) / 1e3 / static_cast<double>(TotalBlocks());
  }
  double EngineCpuUsPerBlock() const {
    if (Tool.TransferBlocks <= 0) return 0;
    return static_cast<double>(Tool.TransferCpuNs) / 1e3 / static_cast<double>(Tool.TransferBlocks);
  }
  double NetEngineCpuUsPerBlock() const {
    return EngineCpuUsPerBlock() - static_cast<double>(PausesPerBlock(Which)) * WakeUsPerPause;
  }
  double ProcessCpuUsPerBlock() const {
    return static_cast<double>(Tool.ProcessCpuNs) / 1e3 / static_cast<double>(TotalBlocks());
  }
  std::vector<std::string> MissedTargets() const {
    std::vector<std::string> missed;
    char text[192];
    if (PauseDominated(*Which.Row) && Ratio() > kPauseDominatedRatio) {
      std::snprintf(text, sizeof text, "wall/floor %.4f > %.2f", Ratio(), kPauseDominatedRatio);
      missed.emplace_back(text);
    }
    if (!PauseDominated(*Which.Row) && BeyondMsPerBlock() >= kRoundTripMsPerBlock) {
      std::snprintf(text, sizeof text, "%.3f ms/block beyond the floor", BeyondMsPerBlock());
      missed.emplace_back(text);
    }
    if (FreezeMs() > kFreezeMs) {
      std::snprintf(text, sizeof text,
                    "window frozen for %.1f ms > %.0f ms (of them it ran %.1f ms and queued %s "
                    "ms; a sleeping probe was held up %.1f ms)",
                    FreezeMs(), kFreezeMs, FreezeRanMs(), FreezeQueuedMs().c_str(), ProbeGapMs());
      missed.emplace_back(text);
    }
    if (NetEngineCpuUsPerBlock() >= kCpuUsPerBlock) {
      std::snprintf(text, sizeof text,
                    "%.1f us of the engine's CPU per block in the transfer (%.1f us before "
                    "%lld pause(s) of %.1f us were taken off)",
                    NetEngineCpuUsPerBlock(), EngineCpuUsPerBlock(),
                    static_cast<long long>(PausesPerBlock(Which)), WakeUsPerPause);
      missed.emplace_back(text);
    }
    return missed;
  }
};

void CheckFlash(const Profile& p, const std::vector<std::uint8_t>& image,
                const std::vector<std::uint8_t>& flash, int mcu,
                std::vector<std::string>& problems) {
  const auto start = static_cast<std::size_t>(p.StartAddress);
  const auto length = static_cast<std::size_t>(p.FlashLength);
  std::ostringstream problem;
  problem << "MCU " << mcu << ": ";
  if (flash.size() != length) {
    problem << "flash holds " << flash.size() << " bytes, not " << length;
  } else if (const auto erased = std::find_if(flash.begin(), flash.begin() + start,
                                              [](std::uint8_t b) { return b != 0xFF; });
             erased != flash.begin() + start) {
    problem << "flash below the start written at 0x" << std::hex << (erased - flash.begin());
  } else if (const auto [at, _] =
                 std::mismatch(flash.begin() + start, flash.end(), image.begin() + start);
             at != flash.end()) {
    problem << "flash differs from the image at 0x" << std::hex << (at - flash.begin());
  } else {
    return;
  }
  problems.push_back(problem.str());
}

Outcome RunCase(const Case& c, const std::string& simulatorProgram, const fs::path& folder,
                unsigned hangMarginSeconds) {
  const Profile& p = *c.Row;
  Outcome outcome{c, {}, {}, {}, std::chrono::duration<double>(ProtocolFloor(c)).count()};
  fs::create_directories(folder);
  const std::vector<std::uint8_t> image = FullSizeImage(p);
  const fs::path imagePath = folder / "image.QNF";
  {
    std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) throw std::runtime_error("cannot write " + imagePath.string());
  }

  ControllerProcess controller(simulatorProgram, SimulatorOptions(c), folder.string(), p.McuCount);
  const fs::path resultPath = folder / "tool-result.txt";
  const unsigned limit = static_cast<unsigned>(outcome.FloorS) + hangMarginSeconds;
  const std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(),
                                      kRunUpdateOption,
                                      imagePath.string(),
                                      resultPath.string(),
                                      std::to_string(limit),
                                      c.Via == Link::Dongle ? "dongle" : "direct"};
  SleepProbe probe;
  const int status = RunProgram(argv);
  probe.Stop();
  controller.Stop();

  std::ifstream resultFile(resultPath);
  std::string line;
  std::getline(resultFile, line);
  if (status != 0 || !ParseResult(line, outcome.Tool)) {
    outcome.Problems.push_back("the tool's process ended with status " + std::to_string(status) +
                               " and no figures");
    return outcome;
  }
  outcome.ProbeGapNs = probe.LongestGapNs(outcome.Tool.FreezeFromNs, outcome.Tool.FreezeToNs);
  if (!outcome.Tool.Boxes.empty()) outcome.Problems.push_back("box shown: " + outcome.Tool.Boxes);
  if (!outcome.Tool.Completed) {
    outcome.Problems.push_back("status line at the end: \"" + outcome.Tool.Status + "\"");
  }
  if (outcome.Tool.Completed && outcome.WallS() < outcome.FloorS) {
    outcome.Problems.push_back(
        "the run took less than its floor: the floor counts a wait the "
        "protocol does not require");
  }
  outcome.Mcus = controller.Summary();
  for (int mcu = 1; mcu <= p.McuCount; ++mcu) {
    const McuSummary& s = outcome.Mcus[static_cast<std::size_t>(mcu - 1)];
    if (s.BlocksAccepted != static_cast<std::size_t>(BlocksPerMcu(p)) || s.Finishes != 1 ||
        s.Aborts != 0 || s.ChecksumFaults != 0 || s.Malformed != 0) {
      std::ostringstream problem;
      problem << "MCU " << mcu << ": " << s.BlocksAccepted << " of " << BlocksPerMcu(p)
              << " blocks accepted, " << s.Finishes << " finishes, " << s.Aborts << " aborts, "
              << s.Malformed << " malformed";
      outcome.Problems.push_back(problem.str());
    }
    CheckFlash(p, image, controller.Flash(mcu), mcu, outcome.Problems);
  }
  return outcome;
}

void PrintHeader() {
  std::printf(
      "%-11s %4s %4s %10s %6s %9s %9s %10s %12s %9s %6s %9s %8s %12s %9s %12s %10s %8s %8s  "
      "%s\n",
      "case", "type", "MCUs", "blocks/MCU", "blocks", "wall s", "floor s", "wall/floor",
      "beyond ms/bl", "freeze ms", "ran ms", "queued ms", "probe ms", "engine us/bl", "net us/bl",
      "window us/bl", "proc us/bl", "RSS0 MiB", "peak MiB", "result");
}

void PrintRow(const Outcome& o, bool judgeTargets) {
  const Profile& p = *o.Which.Row;
  std::string result = "ok, flash verified";
  if (!o.Problems.empty()) {
    result = "FAILED";
  } else if (judgeTargets && !o.MissedTargets().empty()) {
    result = "ok, flash verified, TARGET MISSED";
  }
  std::printf(
      "%-11s %4u %4d %10d %6lld %9.3f %9.3f %10.4f %12.3f %9.1f %6.1f %9s %8.1f "
      "%12.1f %9.1f %12.1f %10.1f %8.1f %8.1f  %s\n",
      CaseName(o.Which).c_str(), unsigned{p.LoaderType}, p.McuCount, BlocksPerMcu(p),
      static_cast<long long>(o.TotalBlocks()), o.WallS(), o.FloorS, o.Ratio(), o.BeyondMsPerBlock(),
      o.FreezeMs(), o.FreezeRanMs(), o.FreezeQueuedMs().c_str(), o.ProbeGapMs(),
      o.EngineCpuUsPerBlock(), o.NetEngineCpuUsPerBlock(), o.WindowCpuUsPerBlock(),
      o.ProcessCpuUsPerBlock(), static_cast<double>(o.Tool.RssBeforeKiB) / 1024.0,
      static_cast<double>(o.Tool.PeakRssKiB) / 1024.0, result.c_str());
  std::fflush(stdout);
}

void PrintLegend() {
  std::printf(
      "\n"
      "wall: the click on \"&Update\", detection included. floor: the pauses and read waits\n"
      "the protocol requires for the run (see BenchCases.h); round trips are not part of it.\n"
      "beyond ms/bl: (wall - floor) / blocks.\n"
      "freeze ms: the longest gap in the window thread's event handling over the click (the\n"
      "ticks of a 5 ms timer, the click and the command's end). Within that gap, ran ms: the\n"
      "window thread's CPU time; queued ms: the time it was ready to run but waited for a CPU\n"
      "(scheduler statistics); probe ms: the time a thread of the bench that only sleeps 5 ms\n"
      "at a time, one on each CPU, was held up as well (0: none by more than 10 ms). A gap in\n"
      "which the window hardly ran while a probe was held up as long is the machine's doing.\n"
      "engine us/bl: the engine thread's CPU from the first progress text to the last, per\n"
      "block in between (the transfer without detection and set-up). net us/bl: the same\n"
      "less, for types 5 and 6, what their pauses add on this machine (the lines above the\n"
      "table: the pause's own sleep and wake-up, and the dearer work after it).\n"
      "window us/bl: the window's thread over the whole click, per block, with the 5 ms timer\n"
      "and the box catcher's 5 ms poll that it runs for the bench. proc us/bl: the tool's\n"
      "whole process, the same way.\n"
      "RSS0: resident before the click; peak: the process's peak resident set.\n"
      "Targets: types 5 and 6 wall/floor <= %.2f; types 1, 2, 3 and 8 under %.0f ms per block\n"
      "beyond the floor; every case a freeze of at most %.0f ms and under %.0f us of the\n"
      "engine's CPU per block (net us/bl).\n",
      kPauseDominatedRatio, kRoundTripMsPerBlock, kFreezeMs, kCpuUsPerBlock);
}

// /proc/self/net/dev lists the interfaces of this process's own network namespace.
void WarnIfNotIsolated() {
  std::ifstream devices("/proc/self/net/dev");
  std::string line;
  while (std::getline(devices, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") {
      std::printf(
          "note: network interfaces besides loopback are up here (no private namespace); this "
          "bench talks to 127.0.0.1 only.\n");
      return;
    }
  }
}

int Main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == kRunUpdateOption) {
    if (argc != 6) return 64;
    ToolRunRequest request;
    request.ImagePath = argv[2];
    request.TimeLimitSeconds = static_cast<unsigned>(std::stoul(argv[4]));
    request.DongleTicked = std::string(argv[5]) == "dongle";
    const ToolRunResult result = RunToolUpdate(request);
    std::ofstream(argv[3]) << FormatResult(result) << '\n';
    return 0;
  }

  if ((argc == 2 || argc == 3) && std::string(argv[1]) == kWakeCostOption) {
    const WakeCost cost = MeasureWakeCost();
    if (argc == 3) std::ofstream(argv[2]) << FormatWakeCost(cost) << '\n';
    return 0;
  }

  std::vector<std::string> names;
  bool quick = false;
  bool many = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == kQuickOption) {
      quick = true;
      continue;
    }
    if (arg == kManyOption) {
      many = true;
      continue;
    }
    if (arg == "--list") {
      for (const Profile& p : kProfiles) {
        for (Link link : {Link::Direct, Link::Echo, Link::Dongle}) {
          const Case c{&p, link};
          std::printf("%-12s type %u, %d MCU(s), %d blocks per MCU, floor %.1f s\n",
                      CaseName(c).c_str(), unsigned{p.LoaderType}, p.McuCount, BlocksPerMcu(p),
                      std::chrono::duration<double>(ProtocolFloor(c)).count());
        }
      }
      return 0;
    }
    for (const std::string& name : SplitNames(arg)) names.push_back(name);
  }
  if (names.empty()) {
    if (const char* env = std::getenv("QNF_BENCH_CASES")) names = SplitNames(env);
  }
  if (names.empty()) names.assign(kDefaultCases.begin(), kDefaultCases.end());

  std::vector<Case> cases;
  for (const std::string& name : names) {
    const auto c = FindCase(name);
    if (!c) {
      std::fprintf(stderr, "update-bench: no case '%s' (see --list)\n", name.c_str());
      return 64;
    }
    cases.push_back(*c);
  }

  const char* simulator = std::getenv("QNF_CONTROLLER_SIM");
  const std::string simulatorProgram = simulator ? simulator : QNF_CONTROLLER_SIM_PROGRAM;
  fs::path work = fs::temp_directory_path() / ("update-bench-" + std::to_string(getpid()));

  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    // Qt wants a private runtime folder; this run's own serves every process it starts.
    const fs::path runtime = work / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  WarnIfNotIsolated();
  if (many) {
    const char* cli = std::getenv("QNF_CLI");
    return RunManyControllersBench(simulatorProgram, cli ? cli : QNF_CLI_PROGRAM, work / "many",
                                   quick);
  }
  // First, so that the engine's CPU time of types 5 and 6 can be judged net of the pauses.
  double wakeUsPerPause = 0;
  if (!quick) {
    fs::create_directories(work);
    const fs::path costPath = work / "wake-cost.txt";
    RunProgram({fs::read_symlink("/proc/self/exe").string(), kWakeCostOption, costPath.string()});
    std::ifstream costFile(costPath);
    std::string line;
    std::getline(costFile, line);
    WakeCost cost;
    if (ParseWakeCost(line, cost)) {
      wakeUsPerPause = cost.PerPauseUs();
    } else {
      std::printf("note: no wake-up figures; the engine's CPU time is judged as measured.\n");
    }
    std::printf("\n");
  }
  double floorTotal = 0;
  for (const Case& c : cases) floorTotal += std::chrono::duration<double>(ProtocolFloor(c)).count();
  std::printf("update-bench: %zu case(s), about %.0f s of required pauses\n\n", cases.size(),
              floorTotal);
  PrintHeader();

  std::vector<Outcome> outcomes;
  for (const Case& c : cases) {
    try {
      outcomes.push_back(RunCase(c, simulatorProgram, work / CaseName(c),
                                 quick ? kQuickHangMarginSeconds : kHangMarginSeconds));
    } catch (const std::exception& error) {
      Outcome failed{c, {}, {}, {std::string("bench error: ") + error.what()}, 1};
      outcomes.push_back(failed);
    }
    outcomes.back().WakeUsPerPause = wakeUsPerPause;
    PrintRow(outcomes.back(), !quick);
  }
  PrintLegend();
  std::fflush(stdout);

  int failures = 0;
  int misses = 0;
  for (const Outcome& o : outcomes) {
    for (const std::string& problem : o.Problems) {
      std::printf("\n*** RUN FAILED: %s: %s", CaseName(o.Which).c_str(), problem.c_str());
      ++failures;
    }
    for (const std::string& miss : o.MissedTargets()) {
      if (quick || !o.Problems.empty()) break;
      std::printf("\n*** TARGET MISSED: %s: %s", CaseName(o.Which).c_str(), miss.c_str());
      ++misses;
    }
  }
  if (failures > 0) {
    std::printf("\n\n*** %d PROBLEM(S): THE BENCHMARK FAILED (files kept in %s)\n", failures,
                work.c_str());
    return 1;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  if (misses > 0) {
    std::printf("\n\n*** %d target(s) missed; every run completed and every flash matched.\n",
                misses);
    return 2;
  }
  if (quick) {
    std::printf("\nAll runs completed and every flash matched its image (no targets: %s).\n",
                kQuickOption);
  } else {
    std::printf("\nAll runs completed, every flash matched its image, every target held.\n");
  }
  return 0;
}

}  // namespace
}  // namespace qnf::bench

int main(int argc, char** argv) {
  try {
    return qnf::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update-bench: %s\n", error.what());
    return 1;
  }
}
