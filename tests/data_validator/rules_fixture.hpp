// Small rules databases built in a test, and rows to run them on.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/data_row.hpp"
#include "data_validator/data_validator.hpp"
#include "support/temp_dir.hpp"

namespace velk::test {

/// One errorcheck row; unset optional fields are stored as NULL.
struct RuleSpec {
  std::string column;
  std::optional<std::string> error;
  std::string error_code;
  std::string error_type = "type";
  std::optional<std::string> repair_script;
  std::optional<long long> length;
  std::optional<long long> required;
  std::optional<long long> unique;
  std::string color = "red";
  std::string message = "message";
  std::optional<std::string> summary;
};

class RulesFixture {
 public:
  RulesFixture();

  /// Adds a rule with the next PK_UID (1, 2, ...).
  RulesFixture& rule(const RuleSpec& spec);
  /// Adds a catalogue column.
  RulesFixture& column(const std::string& name, const std::string& type,
                       std::optional<long long> length = std::nullopt);
  /// Adds a prefecture (both directions end up in the map).
  RulesFixture& prefecture(const std::string& name_ja, const std::string& name_en);

  /// A validator loaded from the database as the conversion loads it.
  std::unique_ptr<DataValidator> load() const;

  const std::string& path() const { return path_; }

 private:
  void exec(const std::string& sql) const;
  TempDir dir_;
  std::string path_;
  int next_key_ = 1;
};

/// Rows over one shared column table.
class RowMaker {
 public:
  RowMaker() : columns_(std::make_shared<ColumnTable>()) {}
  DataRow operator()(std::initializer_list<std::pair<std::string, std::string>> cells) const {
    DataRow row(columns_);
    for (const auto& [name, text] : cells) row.set(name, text);
    return row;
  }

 private:
  std::shared_ptr<ColumnTable> columns_;
};

/// (row, column, code) of each error, for compact comparisons.
struct ErrorKey {
  std::size_t row;
  std::string column;
  std::string code;
  bool operator==(const ErrorKey&) const = default;
};
std::vector<ErrorKey> keys_of(const std::vector<ValidationError>& errors);
std::ostream& operator<<(std::ostream& out, const ErrorKey& key);

}  // namespace velk::test
