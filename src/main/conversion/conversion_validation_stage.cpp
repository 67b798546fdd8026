// The validation stage of the conversion: step 8 sets up the validation
// engine with its rules and reference data, step 10 validates the validated
// copies and repairs the working copies, step 11 turns the surviving errors
// into the row messages and cell colours of the converted workbook.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "common/unicode_text.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/error_aggregation.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/encrypted_resource.hpp"
#include "main/rules_db_cache.hpp"

namespace velk {
namespace {

constexpr const char* kDatasetWorkbook = "resources/datasetdata.xlsx.enc";
constexpr std::string_view kCollectionCode = "コレクションコード";

/// The six loaders of the rules database, in the order they run.
Result<void> load_rules_database(DataValidator& validator, const std::string& path) {
  VELK_TRY(validator.load_rules_from_db(path));
  VELK_TRY(validator.load_prefecture_data(path));
  VELK_TRY(validator.load_country_data(path));
  VELK_TRY(validator.load_latin1_columns(path));
  VELK_TRY(validator.load_numeric_columns(path));
  return validator.load_column_lengths(path);
}

Result<void> load_dataset_information(ConversionContext& context) {
  auto dir = context.app.resource_dir();
  if (!dir) return std::move(dir).take_error();
  auto workbook = read_encrypted_resource(*dir / kDatasetWorkbook);
  if (!workbook) return std::move(workbook).take_error();
  return context.validator->load_dataset_info(std::move(*workbook), context.args.dataset_id);
}

/// Drops the errors on "コレクションコード" whose row's working value (after
/// the repairs) is again the input's own collection code: the repair only
/// undid what the mapping changed.
void drop_restored_collection_codes(const ConversionRows& rows, std::vector<ValidationError>& errors) {
  const auto column = rows.columns->find(kCollectionCode);
  std::erase_if(errors, [&](const ValidationError& error) {
    if (error.column() != kCollectionCode) return false;
    const std::string_view working =
        column && error.row < rows.working.size() ? rows.working[error.row].get_or_empty(*column) : std::string_view();
    const auto& input = error.row < rows.input_collection_codes.size() ? rows.input_collection_codes[error.row]
                                                                       : std::optional<std::string_view>();
    return working == (input ? std::string_view(*input) : std::string_view());
  });
}

/// Sizes the row messages for the errors: as many rows as the last row with
/// an error, each with room for exactly its messages.
void make_room_for_messages(ValidationOutcome& outcome) {
  std::vector<std::uint32_t> per_row;
  for (const ValidationError& error : outcome.errors) {
    if (error.row >= per_row.size()) per_row.resize(error.row + 1);
    ++per_row[error.row];
  }
  if (outcome.row_messages.size() < per_row.size()) outcome.row_messages.resize(per_row.size());
  for (std::size_t row = 0; row < per_row.size(); ++row) {
    outcome.row_messages[row].reserve(outcome.row_messages[row].size() + per_row[row]);
  }
}

/// Keeps the texts that the row messages show, each once, so that the
/// errors can go.
void keep_message_texts(ValidationOutcome& outcome) {
  std::unordered_set<const ErrorTexts*> kept;
  for (const auto& texts : outcome.message_texts) kept.insert(texts.get());
  const ErrorTexts* last = nullptr;  // errors in a row mostly share their texts
  for (const ValidationError& error : outcome.errors) {
    const ErrorTexts* texts = &error.texts();
    if (texts == last) continue;
    last = texts;
    if (kept.insert(texts).second) outcome.message_texts.push_back(error.shared_texts());
  }
}

/// The rank by which one colour of a cell wins over another.
int colour_rank(std::string_view colour) {
  if (colour == "red" || colour == "f9a1a7") return 3;
  if (colour == "yellow" || colour == "ffff99") return 2;
  if (colour == "blue" || colour == "02b5f0") return 1;
  return 0;
}

/// The column and the colour that the errors of one ErrorTexts mark,
/// worked out once per texts: the errors of a rule share theirs, and a
/// million rows may have millions of errors.
class TextsMarks {
 public:
  struct Mark {
    std::optional<ColumnIndex> column;  ///< nothing for a column outside the table
    std::string colour;                 ///< lower-cased
    int rank = 0;
  };

  explicit TextsMarks(const ColumnTable& columns) : columns_(columns) {}

  const Mark& of(const ValidationError& error) {
    const ErrorTexts* texts = &error.texts();
    if (texts == last_texts_) return *last_mark_;
    auto [slot, inserted] = marks_.try_emplace(texts);
    if (inserted) {
      slot->second.column = columns_.find(error.column());
      slot->second.colour = unicode_lower(error.color());
      slot->second.rank = colour_rank(slot->second.colour);
    }
    last_texts_ = texts;
    last_mark_ = &slot->second;
    return slot->second;
  }

 private:
  const ColumnTable& columns_;
  std::unordered_map<const ErrorTexts*, Mark> marks_;  // nodes stay put: last_mark_ points into one
  const ErrorTexts* last_texts_ = nullptr;
  const Mark* last_mark_ = nullptr;
};

}  // namespace

Result<void> prepare_validation_stage(ConversionContext& context) {
  auto db_path = get_db_cache_path(context.app);
  if (!db_path) return std::move(db_path).take_error();
  context.validator = std::make_unique<DataValidator>();
  context.validator->set_worker_threads(context.threads);
  VELK_TRY(load_rules_database(*context.validator, db_path->string()));

  const std::string& dataset_id = context.args.dataset_id;
  context.console << "DEBUG: About to check dataset_id, value='" << dataset_id << "'\n";
  if (dataset_id.empty()) {
    context.console << "WARNING: dataset_id is empty, skipping dataset validation\n";
    return {};
  }
  return load_dataset_information(context);
}

Result<void> run_validation_stage(ConversionContext& context) {
  std::vector<ValidationError>& errors = context.validation.errors;
  errors.clear();
  if (context.args.skip_data_validation) {
    context.console << "Validation skipped by admin setting\n";
    return {};
  }
  context.console << "Running validation...\n";
  DataValidator& validator = *context.validator;
  ConversionRows& rows = context.rows;
  errors = validator.validate_data(rows.validated, &context.app);
  std::vector<ValidationError> unique = validator.validate_unique_constraints(rows.validated);
  std::vector<ValidationError> required = validator.validate_required_fields(rows.validated);
  errors.reserve(errors.size() + unique.size() + required.size());
  for (std::vector<ValidationError>* pass : {&unique, &required})
    errors.insert(errors.end(), std::make_move_iterator(pass->begin()), std::make_move_iterator(pass->end()));
  std::erase_if(errors, [](const ValidationError& error) { return error.error_type().empty(); });
  context.console << "Total validation errors: " << errors.size() << '\n';

  if (!errors.empty()) {
    context.console << "Applying automatic repairs...\n";
    VELK_TRY(validator.apply_repairs(rows.working, errors));
    context.console << "Repairs applied\n";
  }
  context.console << "Applying silent repairs...\n";
  VELK_TRY(validator.apply_silent_repairs(rows.working));
  context.console << "Silent repairs applied\n";

  if (rows.input_has_collection_code) drop_restored_collection_codes(rows, errors);
  return {};
}

void mark_validation_errors(ConversionContext& context) {
  ValidationOutcome& outcome = context.validation;
  const ColumnTable& columns = *context.rows.columns;
  // One byte per row of each coloured column, made only when some cell gets
  // a colour.
  if (!outcome.errors.empty()) outcome.cell_colours = CellColours(context.rows.size(), columns.size());
  make_room_for_messages(outcome);
  TextsMarks marks(columns);
  for (const ValidationError& error : outcome.errors) {
    outcome.row_messages[error.row].push_back(error.message());

    // A column outside the table is in no row and never shown.
    const TextsMarks::Mark& mark = marks.of(error);
    if (!mark.column) continue;
    const auto current = outcome.cell_colours.get(error.row, *mark.column);
    if (!current || mark.rank > colour_rank(*current)) outcome.cell_colours.set(error.row, *mark.column, mark.colour);
  }
  outcome.summaries = aggregate_errors(outcome.errors);
  keep_message_texts(outcome);
  std::vector<ValidationError>().swap(outcome.errors);
}

}  // namespace velk
