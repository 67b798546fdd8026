/*
 * Reads the header row through read_header_texts, using the worker threads kept in the handle's
 * core state.
 */
#include "main/commands/excel_columns.hpp"

#include "main/core_state.hpp"
#include "platform/input/input_readers.hpp"

namespace velk {

Result<std::vector<std::string>> get_excel_columns(AppHandle& app, const std::string& path) {
  return read_header_texts(path, app.core_state().worker_threads());
}

}  // namespace velk
