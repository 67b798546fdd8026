// CoreStores: the page's store operations over the core's settings stores, so
// that the page and the admin-password commands share one in-memory store per
// file in the application data folder.
#pragma once

#include "main/app_handle.hpp"
#include "shell/bridge.hpp"

namespace velk {

class CoreStores : public KeyValueStores {
 public:
  explicit CoreStores(AppHandle& app) : app_(app) {}

  Result<void> load(const std::string& name) override;
  Result<nlohmann::json> get(const std::string& name, const std::string& key) override;
  Result<void> set(const std::string& name, const std::string& key, nlohmann::json value) override;
  Result<void> save(const std::string& name) override;

 private:
  AppHandle& app_;
};

}  // namespace velk
