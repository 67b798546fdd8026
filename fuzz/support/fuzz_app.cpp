/*
 * Creates the handle's resources, cache and data folders inside the scratch folder when the handle
 * is built.
 */
#include "support/fuzz_app.hpp"

#include "support/scratch_folder.hpp"

namespace velk::fuzz {

FuzzApp::FuzzApp() : folder_(scratch_folder() / "app") {
  std::filesystem::create_directories(folder_ / "resources");
  std::filesystem::create_directories(folder_ / "cache");
  std::filesystem::create_directories(folder_ / "data");
}

}  // namespace velk::fuzz
