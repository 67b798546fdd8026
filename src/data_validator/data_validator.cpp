#include "data_validator/data_validator.hpp"

#include <algorithm>

#include "data_validator/rule_evaluator.hpp"

namespace velk {

DataValidator::DataValidator() = default;
DataValidator::~DataValidator() = default;
DataValidator::DataValidator(DataValidator&&) noexcept = default;
DataValidator& DataValidator::operator=(DataValidator&&) noexcept = default;

Result<void> DataValidator::load_rules_from_db(const std::string& path) {
  forget_evaluators();
  return read_rules(path, rules_, reference_.column_lengths);
}

Result<void> DataValidator::load_column_lengths(const std::string& path) {
  forget_evaluators();
  return read_column_lengths(path, reference_.column_lengths);
}

Result<void> DataValidator::load_latin1_columns(const std::string& path) {
  forget_evaluators();
  return read_latin1_columns(path, reference_.latin1_columns);
}

Result<void> DataValidator::load_numeric_columns(const std::string& path) {
  forget_evaluators();
  return read_numeric_columns(path, reference_.numeric_columns);
}

unsigned DataValidator::pass_threads() const { return worker_threads_; }

unsigned DataValidator::prepare_pass(std::size_t rows, std::size_t chunk_rows) {
  // Evaluators made before a move hold the validator they were made for.
  if (evaluators_owner_ != this) forget_evaluators();
  evaluators_owner_ = this;
  const std::size_t chunks = std::max<std::size_t>(1, (rows + chunk_rows - 1) / chunk_rows);
  const unsigned wanted = pass_threads();
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(wanted, chunks));
  if (evaluators_.size() < threads) evaluators_.resize(threads);
  return threads;
}

RuleEvaluator& DataValidator::evaluator(unsigned worker) {
  // The workers of a pass call this all at once: prepare_pass, before they
  // started, dropped evaluators of another validator and made a slot for
  // each of them, so that each touches nothing here but its own slot.
  auto& slot = evaluators_[worker];
  if (!slot) slot = std::make_unique<RuleEvaluator>(rules_, reference_);
  return *slot;
}

RuleEvaluator& DataValidator::calling_thread_evaluator() {
  prepare_pass(1, 1);
  return evaluator(0);
}

void DataValidator::forget_evaluators() { evaluators_.clear(); }

const std::string* DataValidator::find_prefecture_by_prefix(std::string_view text) const {
  return reference_.prefectures.find_by_prefix(text);
}

const std::string* DataValidator::find_prefecture_by_contains(std::string_view text) const {
  return reference_.prefectures.find_by_contains(text);
}

std::string DataValidator::normalize_romaji(std::string_view text) {
  return velk::normalize_romaji(text);
}

std::string DataValidator::normalize_romaji_token(std::string_view word) {
  return velk::normalize_romaji_token(word);
}

}  // namespace velk
