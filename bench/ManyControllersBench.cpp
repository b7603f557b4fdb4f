/*
 * Measures how much longer one tool process takes for several controllers than for one.
 * RunManyControllersBench has the simulator write an image, then calls RunSideBySide for each
 * count, which starts the simulators, runs the tool against all of them through RunTool, and
 * compares every simulator's block counts and flash with the image. Each Row carries the measured
 * figures and a list of problems; an empty list means the run completed properly. The run with one
 * controller must come first, because its wall time divides the others.
 */
#include "bench/ManyControllersBench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/ControllerProcess.h"

extern char** environ;

namespace qnf::bench {
namespace {

namespace fs = std::filesystem;

// How many controllers side by side, the first the one the others are measured against.
constexpr std::array<int, 3> kControllerCounts{1, 4, 16};
// The wall time of N controllers over that of one that each count may take; none for one.
struct Goal {
  int Controllers;
  double MostRatio;
};
// If one controller takes 10 s, four may take 11 s and sixteen 12.5 s.
constexpr std::array<Goal, 2> kGoals{{{4, 1.10}, {16, 1.25}}};
// The image controller-sim writes for the model it plays by default, 0x0B: its data blocks start
// here, and its boot loader takes this many.
constexpr std::size_t kStartOffset = 0xC00;
constexpr std::size_t kBlocks = 4;
// A run past this has hung.
constexpr std::chrono::seconds kHang{120};
constexpr std::chrono::milliseconds kPollInterval{10};

std::string AddressOf(int controller) {
  return "127.0.0." + std::to_string(2 + controller);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolFigures {
  int Status = -1;
  double WallSeconds = 0;
  long PeakRssKiB = 0;  // the tool's process alone, as getrusage reports its child
};

// The tool in a child process, its output to `log`, its history in the run's folder; its wall
// time from start to end and its peak resident set.
ToolFigures RunTool(const std::vector<std::string>& argv, const fs::path& log,
                    const fs::path& state) {
  // Our own value goes in first and an inherited one is skipped below, so the child sees the
  // variable once.
  std::vector<std::string> environment{"XDG_STATE_HOME=" + state.string()};
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with("XDG_STATE_HOME=")) continue;
    environment.emplace_back(*variable);
  }
  std::vector<char*> variables;
  // Pointers are taken only once `environment` is complete: growing the vector could move the
  // strings and leave earlier pointers dangling.
  for (std::string& variable : environment) variables.push_back(variable.data());
  variables.push_back(nullptr);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The clock starts before the spawn, so the tool's process start-up counts as wall time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int error = posix_spawn(&pid, words[0], &actions, nullptr, words.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start the tool");
  int status = 0;
  rusage usage{};
  // A tool that hangs is ended, with its figures kept, rather than the bench's run.
  const auto deadline = start + kHang;
  for (;;) {
    // wait4 hands back the resource usage of this one child, where getrusage(RUSAGE_CHILDREN)
    // would mix in the other children already reaped. With WNOHANG it returns 0 while the tool
    // still runs.
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "wait4");
    }
    // The loop goes on after the kill: a later wait4 reaps the tool, and its status becomes 128 +
    // 9 = 137, which the caller reports as a problem.
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(kPollInterval);
  }
  ToolFigures figures;
  // The end is noticed by polling, so the figure can be about one kPollInterval (10 ms) too long.
  figures.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  figures.PeakRssKiB = usage.ru_maxrss;  // KiB on Linux
  return figures;
}

struct Row {
  int Controllers = 0;
  ToolFigures Tool;
  std::vector<std::string> Problems;
};

// Runs one tool against `count` simulators, each with a folder of its own for its log and flash.
// Problems are collected rather than thrown, but a process that cannot be started or waited for
// still throws.
Row RunSideBySide(int count, const std::string& simulatorProgram, const std::string& cliProgram,
                  const fs::path& folder, const fs::path& image) {
  fs::create_directories(folder);
  Row row;
  row.Controllers = count;
  // Held by pointer because a ControllerProcess can be neither copied nor moved. If a later step
  // throws, the destructors end the simulators already started.
  std::vector<std::unique_ptr<ControllerProcess>> controllers;
  std::vector<std::string> argv{cliProgram, "update", image.string()};
  for (int controller = 0; controller < count; ++controller) {
    const fs::path own = folder / AddressOf(controller);
    fs::create_directories(own);
    // The constructor returns only when its simulator listens, so all of them are ready before the
    // tool starts.
    controllers.push_back(std::make_unique<ControllerProcess>(
        simulatorProgram, std::vector<std::string>{"--wake-reply", "."}, own.string(), 1,
        AddressOf(controller)));
    argv.insert(argv.end(), {"--address", AddressOf(controller)});
  }
  row.Tool = RunTool(argv, folder / "tool.log", folder / "state");
  // A failed tool does not end the check: the controllers are still examined, which shows which of
  // them got their update.
  if (row.Tool.Status != 0) {
    row.Problems.push_back("the tool ended with status " + std::to_string(row.Tool.Status) + ":\n" +
                           ReadAll(folder / "tool.log"));
  }
  const std::string imageBytes = ReadAll(image);
  for (int controller = 0; controller < count; ++controller) {
    ControllerProcess& simulated = *controllers[static_cast<std::size_t>(controller)];
    // The simulator writes its summary and flash as it ends, so it must be stopped before either
    // is read.
    simulated.Stop();
    const McuSummary summary = simulated.Summary().front();
    const std::vector<std::uint8_t> flash = simulated.Flash(1);
    // Equal sizes keep std::equal within both buffers, and the test against kStartOffset keeps an
    // empty or short image from passing with nothing compared. Bytes below 0xC00 are not compared.
    // The cast matters where char is signed: 0xFF would otherwise be -1 against 255.
    const bool flashMatches =
        flash.size() == imageBytes.size() && imageBytes.size() > kStartOffset &&
        std::equal(flash.begin() + kStartOffset, flash.end(), imageBytes.begin() + kStartOffset,
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (summary.BlocksAccepted != kBlocks || summary.Finishes != 1 || summary.Aborts != 0 ||
        !flashMatches) {
      row.Problems.push_back(AddressOf(controller) + ": " + std::to_string(summary.BlocksAccepted) +
                             " blocks accepted, " + std::to_string(summary.Finishes) +
                             " finishes, " + std::to_string(summary.Aborts) + " aborts, flash " +
                             (flashMatches ? "matches" : "differs"));
    }
  }
  return row;
}

// Gives no value for a count without a goal, such as 1; the table then shows "-" and no target is
// judged.
std::optional<double> GoalOf(int controllers) {
  for (const Goal& goal : kGoals) {
    if (goal.Controllers == controllers) return goal.MostRatio;
  }
  return std::nullopt;
}

}  // namespace

int RunManyControllersBench(const std::string& simulatorProgram, const std::string& cliProgram,
                            const fs::path& work, bool quick) {
  fs::create_directories(work);
  const fs::path image = work / "fw.QNF";
  // Every run uses this one image, so without it there is nothing to measure.
  if (RunProgram({simulatorProgram, "--write-image", image.string()}) != 0) {
    std::printf("*** RUN FAILED: controller-sim cannot write the image\n");
    return 1;
  }
  std::printf("update-bench --many: one wifiupdate-cli updating controllers side by side\n\n");
  std::printf("controllers  wall s  wall/wall(1)  goal    peak RSS KiB\n");
  std::vector<Row> rows;
  int failures = 0;
  int misses = 0;
  for (const int count : kControllerCounts) {
    rows.push_back(RunSideBySide(count, simulatorProgram, cliProgram,
                                 work / ("many-" + std::to_string(count)), image));
    const Row& row = rows.back();
    // For the first row this divides the time by itself and gives 1.00.
    const double ratio = row.Tool.WallSeconds / rows.front().Tool.WallSeconds;
    const std::optional<double> goal = GoalOf(count);
    char goalText[16] = "-";
    if (goal) std::snprintf(goalText, sizeof goalText, "<= %.2f", *goal);
    std::printf("%11d  %6.2f  %12.2f  %-7s %12ld\n", count, row.Tool.WallSeconds, ratio, goalText,
                row.Tool.PeakRssKiB);
    // Brings the row out before the next run, which may take long, even when stdout is a file or a
    // pipe.
    std::fflush(stdout);
    for (const std::string& problem : row.Problems) {
      std::printf("*** RUN FAILED: %d controllers: %s\n", count, problem.c_str());
      ++failures;
    }
    // Only a completed run is held to its goal. For sixteen controllers, 13 s against 10 s for one
    // gives 1.30, above 1.25, and counts as a miss.
    if (!quick && row.Problems.empty() && goal && ratio > *goal) {
      std::printf("*** TARGET MISSED: %d controllers: wall %.2f times one's, goal %.2f\n", count,
                  ratio, *goal);
      ++misses;
    }
  }
  std::printf(
      "\nwall: the tool's process from start to end, detection included; each controller a\n"
      "controller-sim of its own on 127.0.0.2 on, playing 0x0B and answering the wake-up.\n"
      "peak RSS: the tool's process alone (getrusage of the child).\n");
  // A failure outranks a miss and returns before the clean-up, so the logs and flash files stay
  // for inspection.
  if (failures > 0) return 1;
  std::error_code ignored;
  // Removes the whole `work` folder, including whatever else the caller keeps in it; an error in
  // doing so does not change the result.
  fs::remove_all(work, ignored);
  return misses > 0 ? 2 : 0;
}

}  // namespace qnf::bench
