// The error-summary step of the conversion (step 15): after the converted
// workbook is saved, the summary workbook is filled with the error groups
// from the plain template in the resource folder.
#include <iostream>

#include "common/json_text.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/conversion/error_summary_file.hpp"
#include "main/dataset_catalogue.hpp"

namespace velk {
namespace {

constexpr const char* kSummaryTemplate = "resources/error_summary_template.xlsx";

/// The dataset facts for the summary's head; a failed look-up is only
/// reported and the summary goes without them.
std::optional<DatasetInfo> summary_dataset_info(ConversionContext& context) {
  if (context.args.dataset_id.empty()) return std::nullopt;
  auto info = get_dataset_info(context.app, context.args.dataset_id);
  if (!info) {
    std::cerr << "Warning: Failed to get dataset info: " << info.error() << '\n';
    return std::nullopt;
  }
  return std::move(info).value();
}

}  // namespace

Result<void> run_error_summary_step(ConversionContext& context) {
  context.console << "Generating error summary file...\n";
  const std::vector<ErrorSummary>& summaries = context.validation.summaries;
  const std::optional<DatasetInfo> info = summary_dataset_info(context);
  auto dir = context.app.resource_dir();
  if (!dir) return std::move(dir).take_error();
  const auto& output = context.paths.error_summary;
  VELK_TRY(generate_error_summary_file(*dir / kSummaryTemplate, output, summaries, context.args.dataset_id, info,
                                       context.rows.size()));
  context.console << "Error summary file generated: " << compact_json(nlohmann::json(output.string())) << '\n';
  return {};
}

}  // namespace velk
