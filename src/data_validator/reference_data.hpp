// ReferenceData: what the checks and repairs know besides the rules: the
// two-way prefecture and country maps, the catalogue's latin-1 and numeric
// columns and column lengths from the rules database, and the chosen
// dataset's facts from the dataset workbook.
//
// DataValidator owns it and its loaders fill it; the scopes, the prefecture
// verdicts and the passes only read it. They take it rather than the
// validator, so that nothing below the validator depends on the validator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "data_validator/name_map.hpp"

namespace velk {

/// Standard column name -> maximum length of its values.
using ColumnLengths = std::unordered_map<std::string, std::int64_t>;
/// A set of standard column names.
using ColumnSet = std::unordered_set<std::string>;

/// The four facts about the chosen dataset that scripts see as "dataset_"
/// followed by the key: InstitutionCode, InstitutionName,
/// InstitutionNameJapanese, DatasetAcronym.
using DatasetInformation = std::unordered_map<std::string, std::string>;

/// Whether a column is in the latin-1 and numeric column sets.
struct ColumnFacts {
  bool latin1 = false;
  bool numeric = false;
};

struct ReferenceData {
  NameMap prefectures;  ///< name_ja <-> name_en, with the romaji aliases
  NameMap countries;    ///< name_ja <-> name_en
  ColumnSet latin1_columns;
  ColumnSet numeric_columns;
  ColumnLengths column_lengths;
  std::optional<DatasetInformation> dataset_info;  ///< none: no dataset, or none found

  ColumnFacts column_facts(std::string_view column) const {
    const std::string name(column);
    return ColumnFacts{latin1_columns.count(name) != 0, numeric_columns.count(name) != 0};
  }
};

}  // namespace velk
