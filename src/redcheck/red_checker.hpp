// The red-list check: looks the Japanese name ("和名") of every record from
// Japan up in the red list of the chosen category and writes the species'
// national rank, its ranks in the prefectures the record names, and the
// listed species into the record.
//
// A RedChecker lives for one conversion: it is built with the category, then
// filled once (load_redlist, load_prefecture_mapping) and only read after.
// Progress and diagnostics are lines on the conversion's console (standard
// output unless the caller gives another stream) and on standard error.
#pragma once

#include <cstddef>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/data_row.hpp"
#include "common/result.hpp"

namespace velk {

class CellRange;

/// The red-list category the user chose on the page.
enum class TargetCategory { Plant, Animal, Insect, AnimalInsect, NoCheck };

/// "植物", "動物", "昆虫", "昆虫・動物" by exact comparison; any other text
/// (the page sends "チェックしない") is NoCheck.
TargetCategory target_category_from_str(std::string_view text);

/// The category's workbook name ("rdb_animal.xlsx", ...); nothing for NoCheck.
std::optional<std::string_view> red_list_workbook_name(TargetCategory category);

/// The 52 prefecture column keys of a red-list sheet, in sheet order
/// ("hokkaido" ... "kakoshima", "okinawa", then the five Tokyo areas).
std::span<const std::string_view> red_list_prefecture_keys();

/// Lower-cases `text` (full Unicode lower-casing) and, when the whole result
/// is a variant of the romaji spelling table, answers its standard spelling:
/// "Toukyou" gives "tokyo", "Toukyou-To" gives "toukyou-to".
std::string normalize_romaji_to_excel(std::string_view text);

/// One row of a red-list sheet. Text fields are empty when the sheet has no
/// column of that name.
struct RedListEntry {
  std::string sheet;
  std::string line_id;
  std::string wamei;  ///< never empty in a loaded entry
  std::string red_list;
  std::string group_id;
  std::string scientific_name_base;
  std::string japanese_name_base;
  std::string red_list_original;  ///< the national rank written out
  std::string red_list_flag;
  std::string red_list_open;
  std::string red_list_open_flag;
  std::string cultural_preservation;
  std::string aceswff_flag;
  std::string principal_flag;
  /// Prefecture key -> rank, only for columns present with a non-empty cell.
  std::unordered_map<std::string, std::string> prefecture_ranks;
};

/// Names of the row columns the check writes.
struct RedListColumns {
  std::string_view key = "和名";
  std::string_view national_rank = "環境省ランク";
  std::string_view prefecture_rank = "産地都道府県ランク";
  std::string_view species = "レッドデータ確認種";
};

class RedChecker {
 public:
  explicit RedChecker(TargetCategory category, std::ostream& console = std::cout);

  TargetCategory category() const { return category_; }

  /// Loads every sheet of the unsealed red-list workbook. Sheets without a
  /// "wamei" column, or that cannot be read, are reported on standard error
  /// and skipped. Error: "Failed to open red list file: {}". Does nothing
  /// for NoCheck.
  Result<void> load_redlist(std::string workbook_bytes);

  /// Adds the entries of one sheet's cell range (first row = headers) and
  /// answers how many were added; false in `has_wamei` when the sheet lacks
  /// the key column (nothing is added then).
  std::size_t load_sheet(std::string_view sheet_name, const CellRange& range, bool& has_wamei);

  /// Number of distinct Japanese names in the red list.
  std::size_t unique_species_count() const { return red_list_.size(); }
  /// Number of entries over all names.
  std::size_t total_entry_count() const;

  /// Fills the prefecture mapping (name_ja -> red-list key) from the rules
  /// database. Errors: "Failed to open database: {}", "Failed to prepare
  /// statement: {}", "Failed to query prefectures: {}", "Failed to process
  /// row: {}".
  Result<void> load_prefecture_mapping(const std::string& database_path);

  /// The threads check_and_update_rows shares the rows among (1 at first).
  void set_worker_threads(unsigned threads) { worker_threads_ = threads == 0 ? 1 : threads; }

  /// Checks every row from Japan against the red list and writes the result
  /// columns into the matching rows; prints its "[DEBUG]" lines and the
  /// closing summary, in row order whatever the thread count. Never fails.
  void check_and_update_rows(std::vector<DataRow>& rows, const RedListColumns& columns = {}) const;

  /// The national-rank text of one name's entries ("" when all are "-").
  static std::string join_red_list_values(const std::vector<RedListEntry>& entries);
  /// The prefecture-rank text for the prefectures that `row` names.
  std::string get_prefecture_ranks_for_row(const DataRow& row,
                                           const std::vector<RedListEntry>& entries) const;
  /// The species text: "wamei／japanese_name_base／scientific_name_base" of
  /// each entry, duplicates dropped, joined with "｜".
  static std::string join_red_species_values(const std::vector<RedListEntry>& entries);

  /// The entries listed under exactly `name`, or nothing.
  const std::vector<RedListEntry>* entries_for(std::string_view name) const;

 private:
  struct MappedPrefecture {
    std::string name_ja;
    std::string name_ja_lower;
    std::string key;
  };
  struct ResolvedPiece {
    std::string label;
    std::string key;
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  ResolvedPiece resolve_prefecture_piece(std::string_view trimmed_piece) const;
  std::vector<ResolvedPiece> resolve_prefectures(const DataRow& row) const;
  static std::string prefecture_ranks_text(const std::vector<ResolvedPiece>& pieces,
                                           const std::vector<RedListEntry>& entries);
  bool check_row(DataRow& row, std::size_t index, const RedListColumns& columns,
                 std::string& out) const;
  struct CheckedRows;  // the lines and counts of a chunk of rows
  void check_rows(std::vector<DataRow>& rows, std::size_t begin, std::size_t end, const RedListColumns& columns,
                  CheckedRows& checked) const;

  TargetCategory category_;
  std::ostream& console_;
  unsigned worker_threads_ = 1;
  std::unordered_map<std::string, std::vector<RedListEntry>, StringHash, std::equal_to<>> red_list_;
  std::unordered_map<std::string, std::string> prefecture_mapping_;
  // The mapping with its lower-cased names, built once after loading so that
  // the per-piece look-ups do not lower-case every key again.
  std::vector<MappedPrefecture> mapped_prefectures_;
};

}  // namespace velk
