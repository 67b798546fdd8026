#include "main/conversion/conversion.hpp"

#include <ostream>

#include "common/debug_quote.hpp"
#include "common/json_text.hpp"
#include "common/progress_sink.hpp"
#include "main/core_state.hpp"
#include "data_validator/data_validator.hpp"
#include "main/conversion/cleaning_log.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/converted_workbook.hpp"

namespace velk {
namespace {

constexpr const char* kProgressEvent = "conversion-progress";

std::string debug_list(const std::vector<std::string>& texts) { return compact_json(nlohmann::json(texts)); }

/// Steps 13 and 14: the data rows with a progress event after each, then
/// the autofilter and the save.
Result<void> write_converted_workbook(ConversionContext& context, ConvertedWorkbook& workbook) {
  const std::size_t n = context.rows.size();
  VELK_TRY(workbook.write_rows(0, n, context.rows, context.validation, context.args.dataset_id,
                               [&](std::size_t i) { context.app.emit(kProgressEvent, progress_percent(i, n)); }));
  VELK_TRY(workbook.save(n));
  context.console << "変換処理完了: " << json_quote(workbook.output_path().string()) << '\n';
  return {};
}

}  // namespace

ConversionContext::ConversionContext(AppHandle& app_handle, const ConversionArguments& arguments,
                                     std::ostream& console_out)
    : app(app_handle),
      args(arguments),
      console(console_out),
      paths(conversion_paths(arguments)),
      threads(app_handle.core_state().worker_threads()) {}

ConversionContext::~ConversionContext() {
  // The conversion answers once this is done, and a million rows in two
  // copies with their messages are millions of blocks to free.
  drop_in_parallel(rows.validated, threads);
  drop_in_parallel(rows.working, threads);
  drop_in_parallel(validation.row_messages, threads);
}

Result<void> execute_conversion(AppHandle& app, const ConversionArguments& args, std::ostream& console) {
  // 1. The arguments, then the admin lock before anything is written.
  print_argument_lines(args, console);
  VELK_TRY(check_skip_switches_allowed(app, args));
  ConversionContext context(app, args, console);

  // 2. The cleaning log exists, with its header line, before the input is
  // even opened. It stays locked until the conversion has ended, so that a
  // second conversion of the same output set waits here for this one.
  auto log = CleaningLog::create(context.paths.cleaning_log);
  if (!log) return std::move(log).take_error();

  // 3. The input, whole.
  auto range = read_conversion_input(args.selected_file, context.threads);
  if (!range) return std::move(range).take_error();
  if (range->height() == 0) return fail("Input file is empty");
  console << "Total rows in input file: " << range->height() << '\n';

  // 4-6. The converted workbook, in memory, with its header row.
  auto workbook = ConvertedWorkbook::prepare(context.paths.output, context.threads);
  if (!workbook) return std::move(workbook).take_error();
  VELK_TRY((*workbook)->write_header(
      converted_columns(args.table_data, args.location_items, *context.rows.columns), *context.rows.columns));

  // 7. The input's headers.
  context.headers = read_input_headers(*range);
  console << "Input headers: " << debug_list(context.headers.texts) << '\n';

  // 8. The validation engine and its data.
  VELK_TRY(prepare_validation_stage(context));

  // 9. The rows, in their validated and working copies. The rows share the
  // column table that the workbook's columns were interned in.
  {
    auto table = context.rows.columns;
    context.rows = build_rows(*range, context.headers, args.table_data, args.skip_data_cleaning, *log,
                              std::move(table), context.threads);
  }
  drop_conversion_input(*range);  // the input is not needed any more

  // 10-12. Validation and repairs, their marks, the red-list check.
  VELK_TRY(run_validation_stage(context));
  mark_validation_errors(context);
  VELK_TRY(run_red_list_step(context));

  // 13-14. The data rows, the autofilter and the save.
  VELK_TRY(write_converted_workbook(context, **workbook));

  // 15. The error summary.
  return run_error_summary_step(context);
}

}  // namespace velk
