// The command get_excel_columns: the header row of the chosen input file, for
// the page's mapping grid. The reading itself is the input readers' (see
// read_header_texts in platform/input/input_readers.hpp).
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// The texts of the header row of the file at `path`, with the errors of
/// read_header_texts, read on the worker threads the handle's CoreState
/// holds (as a conversion reads its input).
Result<std::vector<std::string>> get_excel_columns(AppHandle& app, const std::string& path);

}  // namespace velk
