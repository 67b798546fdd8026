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
#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/app_handle.hpp"
#include "main/conversion/conversion_arguments.hpp"

namespace velk {

/// Runs one conversion; its console lines go to `console`. Sends
/// `conversion-progress` with a whole percentage after every written data
/// row. Refuses the skip switches while the admin lock is closed.
Result<void> execute_conversion(AppHandle& app, const ConversionArguments& args, std::ostream& console);

/// The command `execute_conversion` as the router calls it, with the ten
/// decoded arguments in the order of their JSON keys; console lines go to
/// standard output.
Result<void> execute_conversion_command(AppHandle& app, std::string selected_file,
                                        std::string selected_output_dir, std::vector<TableRow> table_data,
                                        std::string dataset_id, std::string display_dataset_id,
                                        std::string red_data_check, LocationItems location_items,
                                        bool skip_data_cleaning, bool skip_data_validation,
                                        bool skip_red_data_check);

}  // namespace velk
