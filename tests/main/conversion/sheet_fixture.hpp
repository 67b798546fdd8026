// Rows built by hand, as the conversion and its later stages would leave
// them, and the converted workbook written from them.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "main/conversion/converted_workbook.hpp"
#include "support/fake_app.hpp"

namespace velk::test {

inline MappingRow mapping(const char* label, const char* type = "string") {
  MappingRow row;
  row.label = label;
  row.type = type;
  return row;
}

struct SheetFixture {
  std::vector<MappingRow> table_data;
  LocationItems locations;
  ConversionRows rows;
  ValidationOutcome validation;
  std::string dataset_id;

  /// Appends a row to both copies; the working copy is answered.
  DataRow& add_row(std::initializer_list<std::pair<const char*, const char*>> cells) {
    DataRow row(rows.columns);
    for (const auto& [column, text] : cells) row.set(column, text);
    rows.validated.push_back(row);
    rows.working.push_back(row);
    rows.input_collection_codes.emplace_back();
    return rows.working.back();
  }

  ColumnIndex column(const char* name) { return rows.columns->intern(name); }

  /// Writes every row, in the conversion's order of steps.
  Result<void> write(const std::filesystem::path& path) {
    auto book = ConvertedWorkbook::prepare(path, test::worker_threads());
    if (!book) return std::move(book).take_error();
    auto columns = converted_columns(table_data, locations, *rows.columns);
    VELK_TRY((*book)->write_header(columns, *rows.columns));
    VELK_TRY((*book)->write_rows(0, rows.size(), rows, validation, dataset_id, [](std::size_t) {}));
    return (*book)->save(rows.size());
  }
};

}  // namespace velk::test
