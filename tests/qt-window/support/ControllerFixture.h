#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <string>

#include "qt-window/support/CommandWait.h"
#include "qt-window/support/MessageBoxCatcher.h"
#include "shell/WindowSettings.h"
#include "shell/uMainForm.h"
#include "simulator/ControllerSimulator.h"

// A window talking to a simulated controller on loopback, with every message box captured.
class ControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // No watching of a power cycle after an update, but where a test asks for it.
    QtSettingsStore().Write(qnf::window::kConfirmSecondsKey, "0");
    Window = std::make_unique<TfUpdate>();
    // Never the shipped default: every test talks to loopback only.
    Window->eIPAddress->setText("127.0.0.1");
    Window->show();
  }

  void TearDown() override {
    if (Sim) Sim->Stop();
  }

  qnf::sim::ControllerSimulator& StartController(qnf::sim::SimulatorConfig config) {
    Sim = std::make_unique<qnf::sim::ControllerSimulator>(std::move(config));
    Window->SetControllerPort(Sim->Start());
    return *Sim;
  }

  // A controller that answers the wake-up at once, so tests skip the second wake-up's waits.
  static qnf::sim::SimulatorConfig QuickController() {
    qnf::sim::SimulatorConfig config;
    config.WakeReply = ".";
    return config;
  }

  // The one-MCU type-1 profile of controller code 0x1A with its blocks from 0x200, version
  // 1.3.1A, in its boot loader.
  static qnf::sim::SimulatorConfig Model1AController() {
    auto config = QuickController();
    config.LoaderType = 1;
    config.StartOffset = 0x200;
    config.FlashSize = 0x4000;
    config.ModelByte = 0x1A;
    config.VersionReply = qnf::sim::VersionReplyFor("01031A");
    return config;
  }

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

  std::string StandardErrorTitle() const {
    return ApplicationTitle(QCoreApplication::applicationFilePath()).toStdString();
  }

  std::string Status() const { return Window->StatusText().toStdString(); }

  qnf::TUpdateEngine& Engine() { return Window->Engine; }

  // Clicks a button as the user would and waits, with the window live, until the command it
  // started has ended; false when it did not end within `limit`.
  bool Click(QPushButton* button, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    button->click();
    return WaitUntilIdle(*Window, limit);
  }

  std::unique_ptr<TfUpdate> Window;
  std::unique_ptr<qnf::sim::ControllerSimulator> Sim;
  MessageBoxCatcher Boxes;
};
