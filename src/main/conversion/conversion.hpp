// execute_conversion: one input file turned into the three output files of a
// conversion, side by side in the output folder: the cleaning log
// `{stem}_cleaning_log.tsv`, the converted workbook `{stem}_output.xlsx` and
// the error-summary workbook `{stem}_error_summary.xlsx`.
//
// It runs on a worker thread from start to end. The cleaning log exists from
// the start, holding its header line, and grows while the rows are built;
// the converted workbook appears only when it is complete. The first failure
// ends the conversion with its text; files written before it stay.
#pragma once

#include <iosfwd>

#include "common/result.hpp"
#include "main/app_handle.hpp"
#include "main/conversion/conversion_arguments.hpp"

namespace velk {

/// Runs one conversion; its console lines go to `console`. Sends
/// `conversion-progress` with a whole percentage after every written data
/// row. Refuses the skip switches while the admin lock is closed.
Result<void> execute_conversion(AppHandle& app, const ConversionArguments& args, std::ostream& console);

}  // namespace velk
