#include "data_validator/data_validator.hpp"

namespace velk {

Result<void> DataValidator::load_rules_from_db(const std::string& path) {
  return read_rules(path, rules_, column_lengths_);
}

Result<void> DataValidator::load_column_lengths(const std::string& path) {
  return read_column_lengths(path, column_lengths_);
}

Result<void> DataValidator::load_latin1_columns(const std::string& path) {
  return read_latin1_columns(path, latin1_columns_);
}

Result<void> DataValidator::load_numeric_columns(const std::string& path) {
  return read_numeric_columns(path, numeric_columns_);
}

const std::string* DataValidator::find_prefecture_by_prefix(std::string_view text) const {
  return prefectures_.find_by_prefix(text);
}

const std::string* DataValidator::find_prefecture_by_contains(std::string_view text) const {
  return prefectures_.find_by_contains(text);
}

std::string DataValidator::normalize_romaji(std::string_view text) {
  return velk::normalize_romaji(text);
}

std::string DataValidator::normalize_romaji_token(std::string_view word) {
  return velk::normalize_romaji_token(word);
}

}  // namespace velk
