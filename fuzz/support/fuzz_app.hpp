// The application handle of the harnesses that call commands: its resource,
// cache and data folders lie in the scratch folder, events go nowhere, and
// each harness run can start from a fresh in-process state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "main/app_handle.hpp"
#include "main/core_state.hpp"

namespace velk::fuzz {

class FuzzApp final : public AppHandle {
 public:
  FuzzApp();

  Result<std::filesystem::path> resource_dir() const override { return folder_; }
  Result<std::filesystem::path> app_cache_dir() const override { return folder_ / "cache"; }
  Result<std::filesystem::path> app_data_dir() const override { return folder_ / "data"; }
  void emit(const std::string&, const nlohmann::json&) override {}
  CoreState& core_state() override { return *state_; }

  /// Forgets the settings stores and the admin lock of earlier runs.
  void reset_state() { state_ = std::make_unique<CoreState>(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<CoreState> state_ = std::make_unique<CoreState>();
};

}  // namespace velk::fuzz
