#include "main/commands/file_commands.hpp"

#include "common/system_error.hpp"
#include "common/whole_file.hpp"
#include "platform/text/decoders.hpp"

namespace velk {

Result<void> write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents) {
  auto error = write_whole_file(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
  if (error) return fail(system_error_text(error));
  return {};
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  FileBytes file = read_whole_file(path);
  if (file.error) return fail("Failed to read file: " + system_error_text(file.error));
  if (!is_well_formed_utf8(file.bytes)) return fail("Failed to read file: stream did not contain valid UTF-8");
  return std::move(file.bytes);
}

}  // namespace velk
