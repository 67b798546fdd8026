// DataValidator::load_dataset_info: the chosen dataset's facts from the
// dataset workbook, for the "dataset_" values of the scripts.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_validator/data_validator.hpp"
#include "platform/dataset_workbook/dataset_workbook.hpp"

namespace velk {
namespace {

// The workbook columns read, the key each one is kept under, and whether
// it is the acronym (kept from after its first "-").
struct DatasetColumn {
  std::string_view header;
  std::string_view key;
  bool acronym;
};
// The order is used by index: the debug line at 324 labels positions[0] to positions[3] in this
// order, so moving an entry changes which label each position gets.
constexpr DatasetColumn kColumns[] = {
    {"InstitutionCode", "InstitutionCode", false},
    {"InstitutionName", "InstitutionName", false},
    {"InstitutionName(Japanese)", "InstitutionNameJapanese", false},
    {"DatasetAcronym", "DatasetAcronym", true},
};

// The whole line is built first and written with one fwrite, so it goes to standard error as a
// single piece.
void debug_line(const std::string& text) {
  const std::string line = "DEBUG load_dataset_info: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The headers by their columns, as the debug line lists them.
std::string header_listing(const DatasetWorkbook& workbook) {
  std::string out = "{";
  for (const auto& [position, header] : workbook.headers_by_column()) {
    // out starts as "{" (size 1), so the separator goes in front of every entry but the first.
    if (out.size() > 1) out += ", ";
    out += "\"" + header + "\": " + std::to_string(position);
  }
  return out + "}";
}

std::string position_text(const std::optional<std::size_t>& position) {
  return position ? std::to_string(*position) : "absent";
}

}  // namespace

Result<void> DataValidator::load_dataset_info(std::string workbook_bytes,
                                              const std::string& dataset_number) {
  // The evaluators took the reference data that this load replaces, so they are dropped at the
  // start, even when the load fails.
  forget_evaluators();
  debug_line("Called with dataset_id=" + dataset_number);
  auto workbook = DatasetWorkbook::read(std::move(workbook_bytes));
  // A workbook that cannot be read fails here and leaves the earlier dataset information as it
  // was.
  if (!workbook) return std::move(workbook).take_error();

  auto number_column = workbook->required_column("DatasetNumber");
  // DatasetNumber is the only column that must exist. The four others may be absent; their
  // positions stay empty and are skipped at 315, so their keys are then missing from the
  // information.
  if (!number_column) return std::move(number_column).take_error();
  std::optional<std::size_t> positions[std::size(kColumns)];
  for (std::size_t i = 0; i < std::size(kColumns); ++i) positions[i] = workbook->column(kColumns[i].header);

  if (const auto row = workbook->dataset_row(*number_column, dataset_number)) {
    DatasetInformation info;
    std::string listing = "{";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      if (!positions[i]) continue;
      std::string text = workbook->text(*row, *positions[i]);
      // For example, "ABC-XYZ" keeps "XYZ", and "A-B-C" keeps "B-C". A text without "-" becomes
      // empty.
      if (kColumns[i].acronym) text = *acronym_after_hyphen(text, AcronymWithoutHyphen::EmptyText);
      if (listing.size() > 1) listing += ", ";
      listing += "\"" + std::string(kColumns[i].key) + "\": \"" + text + "\"";
      info.emplace(kColumns[i].key, std::move(text));
    }
    debug_line("Found dataset_id=" + dataset_number);
    debug_line("header_indices=" + header_listing(*workbook));
    debug_line("institution_code_idx=" + position_text(positions[0]) +
               ", institution_name_idx=" + position_text(positions[1]) +
               ", institution_name_jp_idx=" + position_text(positions[2]) +
               ", collection_code=" + position_text(positions[3]));
    debug_line("info=" + listing + "}");
    reference_.dataset_info = std::move(info);
    return {};
  }
  debug_line("DatasetID '" + dataset_number + "' not found in Excel file");
  // No equal row still succeeds, but it clears any information an earlier call kept.
  reference_.dataset_info.reset();
  return {};
}

}  // namespace velk
