// Grouping the errors of a conversion for the error-summary workbook.
#pragma once

#include <string>
#include <vector>

#include "data_validator/validation_rule.hpp"

namespace velk {

/// The summary groups of `errors`: groups them (errors whose code begins
/// with "W" per code and column, all others per code), counts each group,
/// gives it its display text and returns the groups sorted by code, then
/// column (absent first). Each group carries the fields of its first error
/// in list order.
std::vector<ErrorSummary> aggregate_errors(const std::vector<ValidationError>& errors);

/// The text the summary shows for `error`: for W001, W003, W004 and W005 the
/// column, U+3000 and the summary; for W007 also the length between two
/// U+3000 when the error has one; for every other code the summary itself.
std::string error_display_text(const ValidationError& error);

}  // namespace velk
