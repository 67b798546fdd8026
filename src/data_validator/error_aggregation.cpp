/*
 * Groups validation errors for the summary and gives each group its display text. group_key
 * decides the grouping, and aggregate_errors keeps one ErrorSummary per key in first-seen order.
 * It counts the later errors of a key, then sorts. error_display_text joins column, length and
 * summary with an ideographic space.
 */
#include "data_validator/error_aggregation.hpp"
#include "common/standard_columns.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace velk {
namespace {

constexpr const char* kIdeographicSpace = "\xE3\x80\x80";

// An empty code is not a W code and falls into the per-code grouping.
bool is_w_code(const std::string& code) { return !code.empty() && code.front() == 'W'; }

std::string group_key(const ValidationError& error) {
  // For example, W001 in columns A and B gives the two keys "W001:A" and "W001:B", while any other
  // code seen in both columns gives one key.
  if (is_w_code(error.error_code())) return error.error_code() + ":" + error.column();
  return error.error_code();
}

}  // namespace

std::string error_display_text(const ValidationError& error) {
  const std::string& code = error.error_code();
  if (code == kFullWidthErrorCode || code == kZeroValueErrorCode || code == kValueErrorCode ||
      code == kFormatErrorCode)
    return error.column() + kIdeographicSpace + error.summary();
  if (code == kLengthErrorCode) {
    if (error.length())
      return error.column() + kIdeographicSpace + std::to_string(*error.length()) +
             kIdeographicSpace + error.summary();
    return error.column() + kIdeographicSpace + error.summary();
  }
  return error.summary();
}

std::vector<ErrorSummary> aggregate_errors(const std::vector<ValidationError>& errors) {
  std::vector<ErrorSummary> groups;
  std::unordered_map<std::string, std::size_t> index_of;
  for (const ValidationError& error : errors) {
    // The first error of a key records its index in groups, and later errors only raise that
    // group's count.
    auto [slot, inserted] = index_of.try_emplace(group_key(error), groups.size());
    if (!inserted) {
      ++groups[slot->second].count;
      continue;
    }
    groups.push_back(ErrorSummary{
        error.length(), error.error_code(), error.error_type(), error.color(), error.message(),
        error_display_text(error),
        is_w_code(error.error_code()) ? std::optional<std::string>(error.column()) : std::nullopt, 1});
  }
  // std::optional orders an absent column before any present one.
  std::sort(groups.begin(), groups.end(), [](const ErrorSummary& a, const ErrorSummary& b) {
    // Codes compare as plain strings, so "W010" sorts before "W2".
    if (a.error_code != b.error_code) return a.error_code < b.error_code;
    return a.column < b.column;
  });
  return groups;
}

}  // namespace velk
