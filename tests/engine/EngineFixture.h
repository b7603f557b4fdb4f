#pragma once

// What the engine's tests share: a front-end that records what the person would have been shown,
// image files of their own, and the engine against the controller simulator on loopback.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/ControllerSimulator.h"
#include "tests/support/Controllers.h"
#include "transport/ComPort.h"
#include "update/UpdateEngine.h"

namespace engine_test {

using namespace qnf::controllers;

// A folder of its own for the test's image files, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-test-XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const auto path = Path / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string PathOf(const std::string& name) const { return (Path / name).string(); }

 private:
  std::filesystem::path Path;
};

class RecordingFrontEnd : public qnf::TFrontEnd {
 public:
  void ShowStatus(std::string_view text) override { Record("status:" + std::string(text)); }
  void SetStatusColor(qnf::StatusColor color) override {
    Record(color == qnf::StatusColor::Lime  ? "colour:lime"
           : color == qnf::StatusColor::Red ? "colour:red"
                                            : "colour:face");
    if (OnColour) OnColour(color);
  }
  void ShowErrorBox(std::string_view text, std::string_view details) override {
    Record("box:" + std::string(text));
    Details.emplace_back(details);
  }
  void ShowStandardError(std::string_view text, std::string_view details) override {
    Record("standard:" + std::string(text));
    Details.emplace_back(details);
  }
  void DisableControls() override {
    Record("disable");
    if (OnDisable) OnDisable();
  }
  void EnableControls() override { Record("enable"); }
  std::string ControllerAddress() override { return Address; }
  std::string FirmwareFileName() override { return FileName; }
  bool DongleTicked() override { return Dongle(++DongleReads); }

  std::vector<std::string> Events;
  // The details of each box, in order.
  std::vector<std::string> Details;
  std::string Address = "127.0.0.1";
  std::string FileName;
  // Asked with the number of the read, from 1.
  std::function<bool(int)> Dongle = [](int) { return false; };
  int DongleReads = 0;
  // What the person does the moment the controls are disabled, or the status line takes a colour.
  std::function<void()> OnDisable;
  std::function<void(qnf::StatusColor)> OnColour;

 private:
  void Record(std::string event) { Events.push_back(std::move(event)); }
};

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UDPPort.Trace = nullptr;
    Engine.ClearStop();
    UDPPort.Close();
    UDPPort.Port = kControllerPort;
    UDPPort.Timeout = kDefaultTimeoutMs;
    if (Sim) Sim->Stop();
  }

  void StartController(qnf::sim::SimulatorConfig config) {
    config.WakeReply = ".";  // skips the second wake-up and its waits
    Sim = std::make_unique<qnf::sim::ControllerSimulator>(std::move(config));
    UDPPort.Port = Sim->Start();
  }

  RecordingFrontEnd FrontEnd;
  qnf::TUpdateEngine Engine{FrontEnd};
  std::unique_ptr<qnf::sim::ControllerSimulator> Sim;
};

}  // namespace engine_test
