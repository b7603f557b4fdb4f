// Updates through the real window against a simulated controller that misbehaves at random:
// replies dropped, late, cut, padded, garbled, with wrong checksums, from another port, or
// followed by datagrams nobody asked for. Each run is one "&Update" click in a child process of
// its own, so that a crash or a hang is counted rather than ending the whole test. Whatever the
// faults, the tool must report success only when every MCU holds the image, leave the port and
// the image file closed and the controls enabled, and finish within its time-outs.
//
//   QNF_CHAOS_RUNS     runs to make (default 20)
//   QNF_CHAOS_SEED     seed of the first run; run i uses seed + i (default: random, printed)
//   QNF_CHAOS_SECONDS  no run starts after this many seconds; 0 for no limit (default 75)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qt-window/support/CommandWait.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "simulator/ControllerSimulator.h"
#include "support/ImageFiles.h"
#include "support/PrivateUserFolders.h"

extern char** environ;

namespace {

using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

constexpr auto kChildVariable = "QNF_CHAOS_CHILD";
constexpr auto kResultTag = "chaos-result";
constexpr auto kComplete = "Update Complete. Turn off power.";

// Small, fast profiles, written from the controller table independently of the tool.
struct Profile {
  const char* name;
  std::uint8_t rawCode;    // what the controller reports
  std::uint8_t imageByte;  // the image's model byte that fits it
  int mcus;
  std::size_t fileLength, flashLength, start, idAddress;
  std::uint8_t loaderType;
  std::size_t blockSize;
};

const Profile kProfiles[] = {
    {"type 1, one MCU", 0x1A, 0x02, 1, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"type 1, two MCUs", 0x00, 0x00, 2, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"type 2, two MCUs", 0xB6, 0x05, 2, 0x8000, 0x8000, 0x600, 0xE, 2, 64},
    {"type 3", 0xA2, 0xA3, 1, 0x8000, 0x8000, 0x600, 0xE, 3, 64},
    {"type 8", 0x0B, 0x0B, 1, 0x4000, 0x4000, 0xC00, 0xBFC, 8, 64},
};

// The longest single wait of the tool (the reply to a select), with a little to spare: what one
// fault may cost at most besides its own delay.
constexpr seconds kCostOfOneFault{11};
// A fault-free update of these profiles takes 2-5 s, more under the sanitizers.
constexpr seconds kBaseTime{8};
constexpr seconds kTimePerMcu{3};
constexpr seconds kDongleTime{4};
// Past its bound a run is over time; this much further it is taken for hung and killed.
constexpr seconds kHangMargin{30};

struct Plan {
  std::uint64_t seed = 0;
  const Profile* profile = nullptr;
  bool bootLoader = false;
  bool echo = false;
  bool dongle = false;
  std::vector<std::uint8_t> image;
  std::vector<Fault> faults;
  milliseconds bound{0};

  std::string Describe() const {
    std::ostringstream out;
    out << profile->name << (bootLoader ? ", boot loader" : ", application")
        << (echo ? ", echo" : "") << (dongle ? ", dongle" : "") << "; faults:";
    if (faults.empty()) out << " none";
    for (const Fault& f : faults) {
      out << ' ' << qnf::sim::CommandKindName(f.Kind) << ':' << f.Occurrence << ':'
          << qnf::sim::FaultActionName(f.Action) << ':' << f.Parameter;
    }
    return out.str();
  }
};

// End of the programmed range: trailing 0xFF below the last four bytes trimmed, rounded up to a
// whole block, and never less than the one block every MCU is sent.
std::size_t ProgrammedEnd(const Profile& p, const std::vector<std::uint8_t>& image) {
  std::size_t end = p.flashLength - 4;
  while (end > 0 && image[end - 1] == 0xFF) --end;
  end = (end + p.blockSize - 1) / p.blockSize * p.blockSize;
  return std::max(end, p.start + p.blockSize);
}

std::vector<std::uint8_t> ExpectedFlash(const Profile& p, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> flash(p.flashLength, 0xFF);
  for (std::size_t i = p.start; i < ProgrammedEnd(p, image); ++i) {
    // Type 1 boot loaders never see 0xFF at odd addresses: it is sent as 0x3F.
    flash[i] = (p.loaderType == 1 && i % 2 == 1 && image[i] == 0xFF) ? 0x3F : image[i];
  }
  return flash;
}

template <typename T>
T Pick(std::mt19937_64& random, const std::vector<std::pair<T, int>>& weighted) {
  int total = 0;
  for (const auto& [value, weight] : weighted) total += weight;
  int at = std::uniform_int_distribution<int>(0, total - 1)(random);
  for (const auto& [value, weight] : weighted) {
    if (at < weight) return value;
    at -= weight;
  }
  return weighted.back().first;
}

int Between(std::mt19937_64& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// How often each command reaches the controller in a run without faults.
int Occurrences(const Plan& plan, CommandKind kind, int blocksPerMcu) {
  const int mcus = plan.profile->mcus;
  switch (kind) {
    case CommandKind::Identify:
      return plan.dongle ? 2 : 1;
    case CommandKind::Entry:
    case CommandKind::Sync:
    case CommandKind::Select:
    case CommandKind::Finish:
      return mcus;
    case CommandKind::Attention:
      return 2 * mcus;
    case CommandKind::Block:
      return blocksPerMcu * mcus;
    default:
      return 1;
  }
}

Fault RandomFault(std::mt19937_64& random, const Plan& plan, int blocksPerMcu) {
  // A select left unanswered costs the tool its longest wait (10 s): selects are hit rarely.
  std::vector<std::pair<CommandKind, int>> kinds{
      {CommandKind::Block, 40},    {CommandKind::Entry, 6},     {CommandKind::Sync, 6},
      {CommandKind::Attention, 4}, {CommandKind::Select, 6},    {CommandKind::Finish, 6},
      {CommandKind::Version, 8},   {CommandKind::EchoProbe, 5}, {CommandKind::WakeUU, 5}};
  if (plan.bootLoader) kinds.push_back({CommandKind::Identify, 8});
  if (plan.dongle) kinds.push_back({CommandKind::AtSetup, 4});
  Fault fault;
  fault.Kind = Pick(random, kinds);
  fault.Action = Pick<FaultAction>(random, {{FaultAction::NoReply, 14},
                                            {FaultAction::WrongChecksum, 12},
                                            {FaultAction::Garbage, 12},
                                            {FaultAction::Delay, 16},
                                            {FaultAction::ExtraDatagram, 14},
                                            {FaultAction::OtherSourcePort, 8},
                                            {FaultAction::WrongLength, 8},
                                            {FaultAction::NoTerminator, 6},
                                            {FaultAction::Oversized, 5}});
  if (fault.Action == FaultAction::WrongChecksum && fault.Kind != CommandKind::Block) {
    fault.Action = FaultAction::Garbage;
  }
  switch (fault.Action) {
    case FaultAction::Delay:
      // Well inside, around and beyond the 1 s and 2 s time-outs.
      fault.Parameter = Pick<int>(random, {{Between(random, 10, 400), 30},
                                           {Between(random, 400, 1900), 25},
                                           {Between(random, 900, 1100), 10},
                                           {Between(random, 1900, 2100), 10},
                                           {Between(random, 2100, 3000), 25}});
      break;
    case FaultAction::ExtraDatagram:
      fault.Parameter = Between(random, 0, 700);
      break;
    case FaultAction::Garbage:
      fault.Parameter = Between(random, 0, 1) == 0 ? 0 : Between(random, 1, 12);
      break;
    case FaultAction::WrongLength:
      fault.Parameter = Pick<int>(random, {{-2, 1}, {-1, 1}, {1, 1}, {2, 1}});
      break;
    case FaultAction::WrongChecksum:
      fault.Parameter = Between(random, 1, 0x7FFFFFFF);
      break;
    case FaultAction::Oversized:
      fault.Parameter = Between(random, 0, 1) == 0 ? 0 : Between(random, 10, 5000);
      break;
    default:
      break;
  }

  const int count = Occurrences(plan, fault.Kind, blocksPerMcu);
  fault.Occurrence = Between(random, 1, count);
  // Now and then one past the last, which hits nothing unless an earlier fault caused a repeat.
  if (Between(random, 0, 9) == 0) fault.Occurrence = count + 1;
  // Now and then every occurrence, with the cheap actions only.
  const bool cheap =
      fault.Action == FaultAction::Garbage || fault.Action == FaultAction::WrongChecksum ||
      fault.Action == FaultAction::NoTerminator || fault.Action == FaultAction::WrongLength ||
      (fault.Action == FaultAction::Delay && fault.Parameter <= 300) ||
      (fault.Action == FaultAction::ExtraDatagram && fault.Parameter <= 100);
  if (cheap && Between(random, 0, 9) == 0) fault.Occurrence = 0;
  return fault;
}

Plan MakePlan(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Plan plan;
  plan.seed = seed;
  plan.profile = &kProfiles[Between(random, 0, static_cast<int>(std::size(kProfiles)) - 1)];
  const Profile& p = *plan.profile;
  plan.bootLoader = Between(random, 0, 1) == 1;
  plan.echo = Between(random, 0, 2) == 0;
  // Through the dongle only from the boot loader: an application would leave the select unheard
  // until the tool's 10 s wait sets the dongle up.
  plan.dongle = plan.bootLoader && Between(random, 0, 5) == 0;

  const std::size_t dataLength =
      static_cast<std::size_t>(Between(random, 1, 5)) * p.blockSize -
      static_cast<std::size_t>(Between(random, 0, static_cast<int>(p.blockSize) - 1));
  plan.image = MostlyErasedImage(p.fileLength, p.start, dataLength, p.idAddress, p.imageByte,
                                 static_cast<unsigned>(seed));
  const int blocksPerMcu = static_cast<int>((ProgrammedEnd(p, plan.image) - p.start) / p.blockSize);

  const int faults = Pick<int>(random, {{0, 15}, {1, 45}, {2, 25}, {3, 15}});
  milliseconds bound = kBaseTime + kTimePerMcu * p.mcus + (plan.dongle ? kDongleTime : seconds(0));
  for (int i = 0; i < faults; ++i) {
    const Fault fault = RandomFault(random, plan, blocksPerMcu);
    plan.faults.push_back(fault);
    bound += kCostOfOneFault;
    const int hits = fault.Occurrence == 0 ? Occurrences(plan, fault.Kind, blocksPerMcu) : 1;
    if (fault.Action == FaultAction::Delay || fault.Action == FaultAction::ExtraDatagram) {
      bound += milliseconds(fault.Parameter) * hits;
    }
  }
  plan.bound = bound;
  return plan;
}

// What a child reports of its run, one line on its standard output.
struct RunResult {
  bool complete = false;  // the status line says the update is complete
  bool flashMatches = false;
  bool portClosed = false;
  bool fileClosed = false;
  bool controlsEnabled = false;
  int faultsApplied = 0;
  std::string outcome;
};

// A conversion error quotes the bytes that failed, which differ from run to run.
std::string OutcomeKind(const QString& text) {
  const QString tail = "' is not a valid integer value";
  const auto end = text.indexOf(tail);
  if (text.startsWith('\'') && end > 0) return ("'..." + tail).toStdString();
  return text.simplified().toStdString();
}

int RunChild(std::uint64_t seed, int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateUserFolders folders;
  QApplication application(argc, argv);
  const Plan plan = MakePlan(seed);
  const Profile& p = *plan.profile;

  // One update after another, each judged by its own outcome: no watching of a power cycle.
  QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "0");
  TfUpdate window;
  // Never the shipped default: the run talks to loopback only.
  window.eIPAddress->setText("127.0.0.1");
  window.cbUsingVeldrisWiFiDongle->setChecked(plan.dongle);
  window.show();

  qnf::sim::SimulatorConfig config;
  config.WakeReply = ".";  // skips the second wake-up and its waits
  config.Mode = plan.bootLoader ? ControllerMode::BootLoader : ControllerMode::Application;
  config.ModelByte = p.rawCode;
  static const char kHex[] = "0123456789ABCDEF";
  config.VersionReply =
      qnf::sim::VersionReplyFor(std::string("0103") + kHex[p.rawCode >> 4] + kHex[p.rawCode & 15]);
  config.McuCount = p.mcus;
  config.LoaderType = p.loaderType;
  config.StartOffset = static_cast<std::uint32_t>(p.start);
  config.FlashSize = p.flashLength;
  config.Echo = plan.echo;
  config.Dongle = plan.dongle;
  config.Faults = plan.faults;
  qnf::sim::ControllerSimulator simulator(config);
  window.SetControllerPort(simulator.Start());

  ImageFiles images;
  const std::string path = images.Write("chaos.QNF", plan.image);
  MessageBoxCatcher boxes;
  window.ePGMFileName->setText(QString::fromStdString(path));
  window.btPGMLoad->click();
  // A command that never ends shows as controls left disabled below.
  WaitUntilIdle(window, std::chrono::seconds(200));
  simulator.Stop();

  RunResult result;
  result.complete = window.StatusText() == kComplete;
  const auto expected = ExpectedFlash(p, plan.image);
  result.flashMatches = true;
  for (int mcu = 1; mcu <= p.mcus; ++mcu) {
    result.flashMatches = result.flashMatches && simulator.Flash(mcu) == expected;
  }
  result.portClosed = !window.Engine.PortOpen();
  result.fileClosed = images.OpenInFolder() == 0;
  result.controlsEnabled = window.btPGMLoad->isEnabled() && window.btVersion->isEnabled() &&
                           window.btSelectPGMFile->isEnabled() &&
                           window.ePGMFileName->isEnabled() && !window.Busy();
  if (result.complete) {
    result.outcome = "complete";
  } else if (!boxes.boxes().empty()) {
    result.outcome = OutcomeKind(boxes.boxes().front().text);
  } else {
    result.outcome = "no message; status: " + OutcomeKind(window.StatusText());
  }
  std::printf("%s %d %d %d %d %d %zu %s\n", kResultTag, result.complete, result.flashMatches,
              result.portClosed, result.fileClosed, result.controlsEnabled,
              simulator.Counts().FaultsApplied, result.outcome.c_str());
  std::fflush(stdout);
  return 0;
}

std::optional<RunResult> ParseResult(const std::string& output) {
  const auto at = output.find(kResultTag);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(output.substr(at + std::string(kResultTag).size()));
  RunResult r;
  if (!(in >> r.complete >> r.flashMatches >> r.portClosed >> r.fileClosed >> r.controlsEnabled >>
        r.faultsApplied)) {
    return std::nullopt;
  }
  std::getline(in >> std::ws, r.outcome);
  return r;
}

enum class Ending { Finished, Crashed, Hung };

struct ChildRun {
  Ending ending = Ending::Crashed;
  std::string output;
  std::string exit;
  duration<double> elapsed{};
};

// Runs this program again as the child for `seed`, killing it once `deadline` has passed.
ChildRun SpawnChild(std::uint64_t seed, milliseconds deadline) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.push_back(std::string(kChildVariable) + "=" + std::to_string(seed));
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), nullptr};

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const auto start = steady_clock::now();
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("posix_spawn failed");
  }

  ChildRun run;
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const auto left = duration_cast<milliseconds>(start + deadline - steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.elapsed = steady_clock::now() - start;
  if (killed) {
    run.ending = Ending::Hung;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.ending = Ending::Finished;
  } else {
    run.ending = Ending::Crashed;
    run.exit = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
  }
  return run;
}

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(Chaos, RandomFaultsNeverFakeASuccessNorLeaveAnythingOpen) {
  const std::uint64_t runs = EnvironmentNumber("QNF_CHAOS_RUNS", 20);
  const std::uint64_t firstSeed = EnvironmentNumber("QNF_CHAOS_SEED", std::random_device{}());
  const seconds budget(EnvironmentNumber("QNF_CHAOS_SECONDS", 75));
  std::printf("chaos: %llu runs from seed %llu (QNF_CHAOS_SEED=%llu to repeat)\n",
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(firstSeed),
              static_cast<unsigned long long>(firstSeed));

  std::map<std::string, int> outcomes;
  int made = 0, complete = 0, falseSuccesses = 0, crashes = 0, hangs = 0, overTime = 0;
  int leftOpen = 0, faultsApplied = 0;
  const auto start = steady_clock::now();
  for (std::uint64_t i = 0; i < runs; ++i) {
    if (budget.count() > 0 && steady_clock::now() - start > budget) break;
    const std::uint64_t seed = firstSeed + i;
    const Plan plan = MakePlan(seed);
    std::printf("run %llu seed %llu: %s\n", static_cast<unsigned long long>(i + 1),
                static_cast<unsigned long long>(seed), plan.Describe().c_str());
    std::fflush(stdout);
    const ChildRun run = SpawnChild(seed, plan.bound + kHangMargin);
    ++made;
    const auto result = run.ending == Ending::Finished ? ParseResult(run.output) : std::nullopt;
    if (run.ending == Ending::Hung) {
      ++hangs;
      ADD_FAILURE() << "seed " << seed << " hung: killed after " << run.elapsed.count() << " s";
      continue;
    }
    if (!result) {
      ++crashes;
      ADD_FAILURE() << "seed " << seed << " crashed (" << run.exit << "): " << run.output;
      continue;
    }
    std::printf("  -> %s (%.1f s, %d of its faults acted)\n", result->outcome.c_str(),
                run.elapsed.count(), result->faultsApplied);
    ++outcomes[result->outcome];
    faultsApplied += result->faultsApplied;
    complete += result->complete;
    if (result->complete && !result->flashMatches) {
      ++falseSuccesses;
      ADD_FAILURE() << "seed " << seed << ": success reported, but the flash differs";
    }
    if (!result->portClosed || !result->fileClosed || !result->controlsEnabled) {
      ++leftOpen;
      ADD_FAILURE() << "seed " << seed << ": port closed " << result->portClosed << ", file closed "
                    << result->fileClosed << ", controls enabled " << result->controlsEnabled;
    }
    if (run.elapsed > plan.bound) {
      ++overTime;
      ADD_FAILURE() << "seed " << seed << " took " << run.elapsed.count()
                    << " s, over its bound of " << duration<double>(plan.bound).count() << " s";
    }
  }

  std::printf("\nchaos tallies, first seed %llu, %.0f s:\n",
              static_cast<unsigned long long>(firstSeed),
              duration<double>(steady_clock::now() - start).count());
  std::printf("  runs %d, faults that acted %d, complete %d, failed %d\n", made, faultsApplied,
              complete, made - complete - crashes - hangs);
  for (const auto& [outcome, count] : outcomes) {
    if (outcome != "complete") std::printf("    %4d  %s\n", count, outcome.c_str());
  }
  std::printf("  false successes %d, crashes %d, hangs %d, over time %d, left open %d\n",
              falseSuccesses, crashes, hangs, overTime, leftOpen);
  EXPECT_GT(made, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* child = std::getenv(kChildVariable)) {
    return RunChild(std::strtoull(child, nullptr, 10), argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
