// The loaders that fill the validator's rule list and column knowledge from
// the rules database. The DataValidator methods `load_rules_from_db`,
// `load_column_lengths`, `load_latin1_columns` and `load_numeric_columns`
// call these on their members; each opens and closes its own connection.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "data_validator/reference_data.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

/// Appends every `errorcheck` row in ascending PK_UID order to `rules`, and
/// sets `lengths[column]` for each rule with a length whose column is not
/// "*" (a later rule overwrites an earlier one). Texts: "Failed to query
/// rules: {}", "Failed to process rule: {}".
Result<void> read_rules(const std::string& path, std::vector<ValidationRule>& rules,
                        ColumnLengths& lengths);

/// Sets `lengths[name]` for every catalogue column with a positive length,
/// overwriting lengths taken from rules. Texts: "Failed to query column
/// lengths: {}", "Failed to process row: {}".
Result<void> read_column_lengths(const std::string& path, ColumnLengths& lengths);

/// Adds the catalogue columns of type "latin1" to `columns`. Texts: "Failed
/// to query latin1 columns: {}", "Failed to process row: {}".
Result<void> read_latin1_columns(const std::string& path, ColumnSet& columns);

/// Adds the catalogue columns of type "numeric" to `columns`. Texts: "Failed
/// to query numeric columns: {}", "Failed to process row: {}".
Result<void> read_numeric_columns(const std::string& path, ColumnSet& columns);

}  // namespace velk
