/*
 * Each page store operation reopens the named store through the core state's
 * open_store_in_data_dir and then acts on it, so the page uses the same store objects as the core.
 * If opening fails, the operation fails with that error before the store is used.
 */
#include "shell/core_stores.hpp"

#include "main/core_state.hpp"

namespace velk {

Result<void> CoreStores::load(const std::string& name) {
  VELK_TRY(app_.core_state().open_store_in_data_dir(app_, name));
  return {};
}

Result<nlohmann::json> CoreStores::get(const std::string& name, const std::string& key) {
  auto store = app_.core_state().open_store_in_data_dir(app_, name);
  VELK_TRY(store);
  // A key that the store does not hold gives JSON null, not an error.
  return (*store)->get(key).value_or(nlohmann::json());
}

Result<void> CoreStores::set(const std::string& name, const std::string& key,
                             nlohmann::json value) {
  auto store = app_.core_state().open_store_in_data_dir(app_, name);
  VELK_TRY(store);
  (*store)->set(key, std::move(value));
  return {};
}

Result<void> CoreStores::save(const std::string& name) {
  auto store = app_.core_state().open_store_in_data_dir(app_, name);
  VELK_TRY(store);
  return (*store)->save();
}

}  // namespace velk
