#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "window/WindowSettings.h"

// Settings kept in memory, as a store of a toolkit's own would keep them.
class MemoryStore : public qnf::window::TSettingsStore {
 public:
  std::optional<std::string> Read(std::string_view key) override {
    const auto found = Values.find(std::string(key));
    if (found == Values.end()) return std::nullopt;
    return found->second;
  }
  void Write(std::string_view key, std::string_view value) override {
    Values[std::string(key)] = value;
  }
  std::map<std::string, std::string> Values;
};
