// DataValidator: the validation engine of one conversion. It owns the
// script engine with the natives registered, the rules and the reference
// data that the loaders fill from the rules database and the dataset
// workbook, and it is built, filled and used by the conversion's one worker
// thread, then dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "data_validator/name_map.hpp"
#include "data_validator/romaji.hpp"
#include "data_validator/rule_loaders.hpp"
#include "data_validator/script_engine.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

/// The four facts about the chosen dataset that scripts see as "dataset_"
/// followed by the key: InstitutionCode, InstitutionName,
/// InstitutionNameJapanese, DatasetAcronym.
using DatasetInformation = std::unordered_map<std::string, std::string>;

class DataValidator {
 public:
  /// `new`: the engine with the 34 natives registered; no rules, empty maps
  /// and sets, no dataset information. Cannot fail.
  DataValidator() = default;

  // --- loaders of the rules database (each opens its own connection) ---

  /// Appends the rules in ascending PK_UID order and takes their lengths.
  Result<void> load_rules_from_db(const std::string& path);
  /// Takes the positive catalogue lengths, overwriting the rules' lengths.
  Result<void> load_column_lengths(const std::string& path);
  /// Adds the catalogue columns of type "latin1".
  Result<void> load_latin1_columns(const std::string& path);
  /// Adds the catalogue columns of type "numeric".
  Result<void> load_numeric_columns(const std::string& path);

  /// Adds name_ja -> name_en and name_en -> name_ja for every row of
  /// `prefectures`, then the romaji aliases whose canonical spelling is a
  /// key in some letter case. Texts: "Failed to open database: {}",
  /// "Failed to prepare statement: {}", "Failed to query prefectures: {}",
  /// "Failed to process row: {}" (rows read before it stay, no aliases).
  Result<void> load_prefecture_data(const std::string& path);
  /// The same two-way map from `countries`, without aliases ("Failed to
  /// query countries: {}").
  Result<void> load_country_data(const std::string& path);

  // --- prefecture look-ups (full Unicode lower-casing, White_Space trim) ---

  /// The value of a key equal to the text, else of a key beginning with it;
  /// null for none, and for an empty or blank text.
  const std::string* find_prefecture_by_prefix(std::string_view text) const;
  /// As find_prefecture_by_prefix, then a key contained in the text.
  const std::string* find_prefecture_by_contains(std::string_view text) const;

  /// Lower-cases the text and gives every romaji word its standard
  /// spelling (romaji.hpp): "Toukyou-To" gives "tokyo-to".
  static std::string normalize_romaji(std::string_view text);
  /// The standard spelling of one lower-cased word, or a copy of it.
  static std::string normalize_romaji_token(std::string_view word);

  // --- members ---

  ScriptEngine& engine() { return engine_; }
  const std::vector<ValidationRule>& rules() const { return rules_; }
  const NameMap& prefectures() const { return prefectures_; }
  const NameMap& countries() const { return countries_; }
  const ColumnSet& latin1_columns() const { return latin1_columns_; }
  const ColumnSet& numeric_columns() const { return numeric_columns_; }
  const ColumnLengths& column_lengths() const { return column_lengths_; }
  const std::optional<DatasetInformation>& dataset_info() const { return dataset_info_; }

 private:
  ScriptEngine engine_;
  std::vector<ValidationRule> rules_;
  NameMap prefectures_;
  NameMap countries_;
  ColumnSet latin1_columns_;
  ColumnSet numeric_columns_;
  ColumnLengths column_lengths_;
  std::optional<DatasetInformation> dataset_info_;
};

}  // namespace velk
