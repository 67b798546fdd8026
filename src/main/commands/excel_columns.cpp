#include "main/commands/excel_columns.hpp"

#include "platform/input/input_readers.hpp"

namespace velk {

Result<std::vector<std::string>> get_excel_columns(AppHandle&, const std::string& path) {
  return read_header_texts(path);
}

}  // namespace velk
