// The dataset workbook's reader on a fuzzed workbook, through both its
// callers: the validator's loader of one dataset's information, and the
// catalogue commands, which read the workbook sealed beside the application.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_validator/data_validator.hpp"
#include "main/dataset_catalogue.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "support/fuzz_app.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  velk::DataValidator validator;
  (void)validator.load_dataset_info(bytes, "1");

  static velk::fuzz::FuzzApp app;
  auto sealed = velk::seal_resource(bytes, velk::resource_key());
  velk::fuzz::write_scratch_file("app/resources/datasetdata.xlsx.enc", sealed.sealed);
  (void)velk::get_dataset_list(app);
  (void)velk::get_dataset_info(app, "1");
  return 0;
}
