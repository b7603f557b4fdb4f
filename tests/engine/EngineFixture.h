#pragma once

// What the engine's tests share: a front-end that records what the person would have been shown,
// image files of their own, and the engine against the controller simulator on loopback.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/support/Controllers.h"
#include "tests/support/ImageFiles.h"
#include "transport/ComPort.h"
#include "update/UpdateEngine.h"

namespace engine_test {

using namespace qnf::controllers;

// What the status line held before the engine showed anything.
inline constexpr std::string_view kNothingShown = "(nothing shown)";

// A case's name as GoogleTest takes it: letters and digits, anything else an underscore.
inline std::string TestNameOf(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class RecordingFrontEnd : public qnf::TFrontEnd {
 public:
  // A box as the person saw it: its event ("box:" and the text of an error box, "standard:" and
  // that of the standard error box), its details, and the status line behind it while it was open.
  struct Box {
    std::string Event;
    std::string Details;
    std::string Status;
    std::string Colour;  // as recorded: "colour:red"
  };

  void ShowStatus(std::string_view text) override {
    Status.assign(text);
    Record("status:" + std::string(text));
    if (OnStatus) OnStatus(text);
  }
  void SetStatusColor(qnf::StatusColor color) override {
    Colour = color == qnf::StatusColor::Lime  ? "colour:lime"
             : color == qnf::StatusColor::Red ? "colour:red"
                                              : "colour:face";
    Record(Colour);
    if (OnColour) OnColour(color);
  }
  void ShowErrorBox(std::string_view text, std::string_view details) override {
    Open("box:" + std::string(text), details);
  }
  void ShowStandardError(std::string_view text, std::string_view details) override {
    Open("standard:" + std::string(text), details);
  }
  void DisableControls() override {
    Record("disable");
    if (OnDisable) OnDisable();
  }
  void EnableControls() override { Record("enable"); }
  bool DongleTicked() override { return Dongle(++DongleReads); }
  void ShowProgress(int done, int total) override { Progress.emplace_back(done, total); }
  void ShowConfirmation(std::string_view text) override {
    Confirmations.emplace_back(text);
    Record("confirmation:" + std::string(text));
    if (OnConfirmation) OnConfirmation(text);
  }
  void ShowConfirmationTimeLeft(std::string_view row) override { TimeLeftRows.emplace_back(row); }

  // The event of each box, in order.
  std::vector<std::string> BoxEvents() const {
    std::vector<std::string> events;
    for (const Box& box : Boxes) events.push_back(box.Event);
    return events;
  }
  // Every text the status line was given, in order.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> texts;
    for (const std::string& event : Events) {
      if (event.starts_with("status:")) texts.push_back(event.substr(7));
    }
    return texts;
  }
  // Every control the engine disabled is enabled again, and none stays disabled at the end.
  bool ControlsGivenBack() const {
    int locked = 0;
    for (const std::string& event : Events) {
      if (event == "disable") ++locked;
      if (event == "enable" && --locked < 0) return false;
    }
    return locked == 0;
  }

  std::vector<std::string> Events;
  std::vector<Box> Boxes;
  // The status line as last shown: its text, and its colour as recorded.
  std::string Status{kNothingShown};
  std::string Colour{kNothingShown};
  // Each ShowProgress: blocks done, of the total.
  std::vector<std::pair<int, int>> Progress;
  // What the watching after an update said, in order.
  std::vector<std::string> Confirmations;
  // The same with the time left, as the watching refreshed it.
  std::vector<std::string> TimeLeftRows;
  std::string Address = "127.0.0.1";
  std::string FileName;
  // Asked with the number of the read, from 1.
  std::function<bool(int)> Dongle = [](int) { return false; };
  int DongleReads = 0;
  // What the person does the moment the controls are disabled, the status line takes a text or
  // a colour, or a box is open.
  std::function<void()> OnDisable;
  std::function<void(std::string_view)> OnStatus;
  std::function<void(qnf::StatusColor)> OnColour;
  std::function<void(const Box&)> OnBox;
  std::function<void(std::string_view)> OnConfirmation;

 private:
  void Record(std::string event) { Events.push_back(std::move(event)); }
  void Open(std::string event, std::string_view details) {
    Record(event);
    Boxes.push_back({std::move(event), std::string(details), Status, Colour});
    if (OnBox) OnBox(Boxes.back());
  }
};

// The engine with its steps and its state open to the tests, which run a step on its own and look
// at what it leaves.
class TestEngine : public qnf::TUpdateEngine {
 public:
  using TUpdateEngine::TUpdateEngine;

  using TUpdateEngine::Aim;
  using TUpdateEngine::CmdStr;
  using TUpdateEngine::ConfirmWait;
  using TUpdateEngine::ConnectController;
  using TUpdateEngine::ControllerReached;
  using TUpdateEngine::DataBuffer;
  using TUpdateEngine::Delay;
  using TUpdateEngine::EntryGuard;
  using TUpdateEngine::FileLength;
  using TUpdateEngine::FlashLength;
  using TUpdateEngine::IDAddress;
  using TUpdateEngine::LoaderType;
  using TUpdateEngine::MCInBootloaderStatus;
  using TUpdateEngine::MCUCount;
  using TUpdateEngine::ModelID;
  using TUpdateEngine::ModelRead;
  using TUpdateEngine::ProgramFirmware;
  using TUpdateEngine::RawModelID;
  using TUpdateEngine::ReadTimeout;
  using TUpdateEngine::Response;
  using TUpdateEngine::SimpleBusMode;
  using TUpdateEngine::StartAddress;
  using TUpdateEngine::TraceInto;
  using TUpdateEngine::UDPPort;
  using TUpdateEngine::VersionAfter;
  using TUpdateEngine::VersionBefore;
};

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Engine.TraceInto(nullptr);
    Engine.ClearStop();
    Engine.UDPPort.Close();
    if (Sim) Sim->Stop();
  }

  // A controller that answers the wake-up at once, which skips the second wake-up and its waits.
  qnf::sim::ControllerSimulator& StartController(qnf::sim::SimulatorConfig config) {
    config.WakeReply = ".";
    return StartControllerAsIs(std::move(config));
  }

  // The controller as configured, its answer to the wake-up included.
  qnf::sim::ControllerSimulator& StartControllerAsIs(qnf::sim::SimulatorConfig config) {
    if (Sim) Sim->Stop();
    Sim = std::make_unique<qnf::sim::ControllerSimulator>(std::move(config));
    Engine.UDPPort.Port = Sim->Start();
    return *Sim;
  }

  // What the controller heard, by kind.
  std::vector<qnf::sim::CommandKind> Kinds() const {
    std::vector<qnf::sim::CommandKind> kinds;
    for (const auto& entry : Sim->Trace()) kinds.push_back(entry.Kind);
    return kinds;
  }
  std::size_t CountOf(qnf::sim::CommandKind kind) const {
    std::size_t n = 0;
    for (const auto& entry : Sim->Trace()) n += entry.Kind == kind;
    return n;
  }

  // The request of the tests' commands: Request as the test set it, aimed at the front-end's
  // address and image and at the port the controller listens on.
  qnf::EngineRequest RequestNow() const {
    qnf::EngineRequest request = Request;
    request.Address = FrontEnd.Address;
    request.Image = FrontEnd.FileName;
    request.Port = Engine.UDPPort.Port;
    return request;
  }
  void Update() { Result = Engine.Update(RequestNow()); }
  void AskVersion() { Result = Engine.ShowVersion(RequestNow()); }
  // Detection on its own, at the front-end's address.
  bool Connect() {
    Engine.Aim(FrontEnd.Address, Engine.UDPPort.Port);
    return Engine.ConnectController();
  }

  // Forgets what the last command showed, for the next one in the same test.
  void ClearShown() {
    FrontEnd.Events.clear();
    FrontEnd.Boxes.clear();
    FrontEnd.Progress.clear();
    FrontEnd.Status = kNothingShown;
    FrontEnd.Colour = kNothingShown;
  }

  RecordingFrontEnd FrontEnd;
  TestEngine Engine{FrontEnd};
  qnf::EngineRequest Request;
  qnf::EngineResult Result;
  std::unique_ptr<qnf::sim::ControllerSimulator> Sim;
};

}  // namespace engine_test
