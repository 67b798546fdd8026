// The prefecture and country loaders of DataValidator.
#include <unordered_map>

#include "common/unicode_text.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/romaji.hpp"
#include "data_validator/rules_database.hpp"

namespace velk {
namespace {

// True for empty text; any byte of 0x80 or above, as in every byte of a multi-byte UTF-8
// character, makes it false.
bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Reads the two-way map of one name table into `names`.
Result<void> read_name_table(const std::string& path, const char* sql, const char* query_failed,
                             NameMap& names) {
  // Columns 0 and 1 are read as text, and a failed read ends the walk with its error. Both
  // directions go in, so either spelling finds the other, and a later row with the same name
  // overwrites an earlier one.
  return for_each_rules_row(path, sql, RulesQueryTexts{query_failed, "Failed to process row: {}"},
                            [&names](const RulesRow& row) -> Result<void> {
                              auto japanese = row.text(0);
                              if (!japanese) return std::move(japanese).take_error();
                              auto romanised = row.text(1);
                              if (!romanised) return std::move(romanised).take_error();
                              names.insert_or_assign(*japanese, *romanised);
                              names.insert_or_assign(*romanised, *japanese);
                              return {};
                            });
}

// Attaches each alias whose canonical spelling is an ASCII key in some
// letter case, unless the alias is a key already.
void attach_prefecture_aliases(NameMap& prefectures) {
  // Keeps each ASCII key lower-cased, with its value, which in the two-way map is the other
  // spelling. Among keys equal after lower-casing, emplace keeps the first.
  std::unordered_map<std::string, std::string> lowered;
  for (const auto& [key, value] : prefectures.entries())
    if (is_ascii(key)) lowered.emplace(unicode_lower(key), value);
  for (const RomajiPair& alias : prefecture_aliases()) {
    const auto canonical = lowered.find(std::string(alias.standard));
    // Example: with a key "Chiba", alias tiba → chiba adds "tiba" mapped to Chiba's value, unless
    // "tiba" is already a key; nothing maps back to "tiba".
    if (canonical == lowered.end() || prefectures.contains(alias.variant)) continue;
    prefectures.insert_or_assign(std::string(alias.variant), canonical->second);
  }
}

}  // namespace

Result<void> DataValidator::load_prefecture_data(const std::string& path) {
  forget_evaluators();
  // `names` is never cleared and rows go straight into it, so a failed read keeps the rows before
  // it; aliases come only after a full read.
  VELK_TRY(read_name_table(path, "SELECT name_ja, name_en FROM prefectures",
                           "Failed to query prefectures: {}", reference_.prefectures));
  attach_prefecture_aliases(reference_.prefectures);
  return {};
}

Result<void> DataValidator::load_country_data(const std::string& path) {
  forget_evaluators();
  return read_name_table(path, "SELECT name_ja, name_en FROM countries",
                         "Failed to query countries: {}", reference_.countries);
}

}  // namespace velk
