/*
 * Looks up the Japanese name of each row from Japan in a red list keyed by that name, and writes
 * rank and species texts into the matching rows. load_sheet fills the list.
 * load_prefecture_mapping fills the prefecture names and builds mapped_prefectures_. Both must run
 * before check_and_update_rows, which only reads them. That method splits the rows into chunks and
 * runs check_rows on each; it uses several threads only when every row's column table already
 * holds the result columns. Chunk counts and debug lines are handed on in row order. check_row
 * builds its three texts from join_red_list_values, get_prefecture_ranks_for_row and
 * join_red_species_values, joining with "／" inside an entry and "｜" between entries.
 */
#include "redcheck/red_checker.hpp"

#include <array>

#include "common/in_order_hand_on.hpp"
#include "common/unicode_text.hpp"
#include "common/worker_threads.hpp"
#include "common/standard_columns.hpp"
#include "data_validator/romaji.hpp"
#include "data_validator/rules_database.hpp"

namespace velk {

namespace {

// These are the column headers a sheet may carry for per-prefecture ranks, read by make_entry.
// "totori" and "kakoshima" must stay equal to the keys load_prefecture_mapping writes, or those
// prefectures never find a rank.
constexpr std::array<std::string_view, 52> kPrefectureKeys = {
    "hokkaido",       "aomori",           "iwate",           "miyagi",    "akita",
    "yamagata",       "fukushima",        "ibaraki",         "tochigi",   "gunma",
    "saitama",        "chiba",            "tokyo",           "kanagawa",  "niigata",
    "toyama",         "ishikawa",         "fukui",           "yamanashi", "nagano",
    "gifu",           "shizuoka",         "aichi",           "mie",       "shiga",
    "kyoto",          "osaka",            "hyogo",           "nara",      "wakayama",
    "totori",         "shimane",          "okayama",         "hiroshima", "yamaguchi",
    "tokushima",      "kagawa",           "ehime",           "kochi",     "fukuoka",
    "saga",           "nagasaki",         "kumamoto",        "oita",      "miyazaki",
    "kakoshima",      "okinawa",          "tokyo_kitatama",  "tokyo_minamitama",
    "tokyo_nishitama", "tokyo_izu",       "tokyo_ogasawara",
};

constexpr std::string_view kEntrySeparator = "｜";  // between different entries
constexpr std::string_view kPartSeparator = "／";   // inside one entry's part

// No separator goes before the first part, and an empty vector gives "". Example: {"a","b"} with
// "｜" gives "a｜b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// This is also true for an empty vector, so callers with no entries get "" rather than a joined
// text.
bool all_dashes(const std::vector<std::string>& parts) {
  for (const auto& part : parts)
    if (part != "-") return false;
  return true;
}

// Splits at every occurrence of any of `separators`, keeping empty pieces.
std::vector<std::string_view> split_any(std::string_view text,
                                        std::initializer_list<std::string_view> separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  // Advances one byte at a time and tries the separators in the given order at each position.
  // UTF-8 lead bytes never equal continuation bytes, so "／" cannot match inside another character.
  // Example: "a／b/c" gives "a", "b", "c"; "a//b" gives "a", "", "b"; "" gives one empty piece.
  while (at < text.size()) {
    std::size_t matched = 0;
    for (auto separator : separators) {
      if (text.substr(at, separator.size()) == separator) {
        matched = separator.size();
        break;
      }
    }
    if (matched) {
      pieces.push_back(text.substr(start, at - start));
      at += matched;
      start = at;
    } else {
      ++at;
    }
  }
  // The remainder after the last separator is always pushed, so n separators give n + 1 pieces.
  pieces.push_back(text.substr(start));
  return pieces;
}

void append_line(std::string& out, std::initializer_list<std::string_view> parts) {
  for (auto part : parts) out += part;
  out += '\n';
}

// Writes the buffer as raw bytes and then empties it, so the same string can gather the next batch
// of lines.
void flush(std::ostream& console, std::string& out) {
  console.write(out.data(), static_cast<std::streamsize>(out.size()));
  out.clear();
}

}  // namespace

// Comparison is exact and byte-wise: surrounding spaces or another spelling give NoCheck, which
// makes load_redlist load nothing and entries_for answer null.
TargetCategory target_category_from_str(std::string_view text) {
  if (text == "植物") return TargetCategory::Plant;
  if (text == "動物") return TargetCategory::Animal;
  if (text == "昆虫") return TargetCategory::Insect;
  if (text == "昆虫・動物") return TargetCategory::AnimalInsect;
  return TargetCategory::NoCheck;
}

std::optional<std::string_view> red_list_workbook_name(TargetCategory category) {
  switch (category) {
    case TargetCategory::Plant: return "rdb_plant.xlsx";
    case TargetCategory::Animal: return "rdb_animal.xlsx";
    case TargetCategory::Insect: return "rdb_insect.xlsx";
    case TargetCategory::AnimalInsect: return "rdb_animal_insect.xlsx";
    case TargetCategory::NoCheck: break;
  }
  return std::nullopt;
}

std::span<const std::string_view> red_list_prefecture_keys() { return kPrefectureKeys; }

std::string normalize_romaji_to_excel(std::string_view text) {
  std::string lowered = unicode_lower(text);
  // Only a whole-string match against a variant is replaced, and the first matching pair wins;
  // anything else comes back merely lower-cased.
  for (const auto& pair : romaji_spellings())
    if (pair.variant == lowered) return std::string(pair.standard);
  return lowered;
}

RedChecker::RedChecker(TargetCategory category, std::ostream& console)
    : category_(category), console_(console) {}

std::size_t RedChecker::total_entry_count() const {
  std::size_t count = 0;
  for (const auto& [name, entries] : red_list_) count += entries.size();
  return count;
}

const std::vector<RedListEntry>* RedChecker::entries_for(std::string_view name) const {
  // For NoCheck this answers null even if entries were loaded.
  if (category_ == TargetCategory::NoCheck) return nullptr;
  // The string_view is looked up directly through the transparent StringHash and std::equal_to<>,
  // so no std::string is built per lookup.
  auto found = red_list_.find(name);
  return found == red_list_.end() ? nullptr : &found->second;
}

Result<void> RedChecker::load_prefecture_mapping(const std::string& database_path) {
  static constexpr RulesQueryTexts texts{"Failed to query prefectures: {}", "Failed to process row: {}"};
  // Each row maps a Japanese prefecture name to its lower-cased English name, used as a sheet
  // column key. A column that cannot be read ends the query with that error, and a repeated
  // name_ja overwrites the earlier key.
  VELK_TRY(for_each_rules_row(database_path, "SELECT name_ja, name_en FROM prefectures", texts,
                              [this](const RulesRow& row) -> Result<void> {
                                auto name_ja = row.text(0);
                                if (!name_ja) return std::move(name_ja).take_error();
                                auto name_en = row.text(1);
                                if (!name_en) return std::move(name_en).take_error();
                                std::string key = unicode_lower(*name_en);
                                // The red-list sheets spell these two their own way.
                                if (key == "tottori") key = "totori";
                                if (key == "kagoshima") key = "kakoshima";
                                prefecture_mapping_[*name_ja] = std::move(key);
                                return {};
                              }));
  console_ << "Loaded " << prefecture_mapping_.size() << " prefecture mappings from database\n";

  // Rebuilt from the whole mapping after the query, so resolve_prefecture_piece can compare
  // lower-cased names without lower-casing again on each lookup.
  mapped_prefectures_.clear();
  for (const auto& [name_ja, key] : prefecture_mapping_)
    mapped_prefectures_.push_back({name_ja, unicode_lower(name_ja), key});
  return {};
}

std::string RedChecker::join_red_list_values(const std::vector<RedListEntry>& entries) {
  std::vector<std::string> parts;
  // Each entry gives its written-out national rank, or "-" when that is empty, then "／" and the
  // aceswff flag when one is set. Example: ranks "VU" and "" with flags "" and "F" give "VU｜-／F".
  // Two entries with an empty rank and no flag give "-" and "-", and so "".
  for (const auto& entry : entries) {
    std::string part = entry.red_list_original.empty() ? "-" : entry.red_list_original;
    if (!entry.aceswff_flag.empty()) {
      part += kPartSeparator;
      part += entry.aceswff_flag;
    }
    parts.push_back(std::move(part));
  }
  return all_dashes(parts) ? std::string() : join(parts, kEntrySeparator);
}

std::string RedChecker::join_red_species_values(const std::vector<RedListEntry>& entries) {
  std::vector<std::string> parts;
  for (const auto& entry : entries) {
    std::string part = entry.wamei;
    part += kPartSeparator;
    part += entry.japanese_name_base;
    part += kPartSeparator;
    part += entry.scientific_name_base;
    // Duplicates are found by a linear scan of the parts kept so far, so the first occurrence
    // fixes the order; an empty entry list gives "".
    bool seen = false;
    for (const auto& earlier : parts) seen = seen || earlier == part;
    if (!seen) parts.push_back(std::move(part));
  }
  return join(parts, kEntrySeparator);
}

RedChecker::ResolvedPiece RedChecker::resolve_prefecture_piece(std::string_view trimmed_piece) const {
  const std::string query = unicode_lower(trimmed_piece);
  // The piece is tried three ways in turn: an exact match of the lower-cased piece against a
  // Japanese name, then the first Japanese name that starts with it, then the romaji route below.
  // The key found is what prefecture_ranks_text looks up in each entry.
  for (const auto& mapped : mapped_prefectures_)
    if (mapped.name_ja_lower == query) return {mapped.name_ja, mapped.key};
  for (const auto& mapped : mapped_prefectures_)
    if (mapped.name_ja_lower.starts_with(query)) return {mapped.name_ja, mapped.key};

  // Not a Japanese name: perhaps a romanised one, which names the column.
  ResolvedPiece resolved{std::string(trimmed_piece), normalize_romaji_to_excel(trimmed_piece)};
  // The label stays the piece as written unless a mapped key equals the normalised romaji or the
  // plain lower-cased piece. For example, "Toukyou" normalises to "tokyo", and a mapping whose key
  // is "tokyo" lends its Japanese name as the label. The key is kept even when nothing matches, so
  // it may name no sheet column.
  for (const auto& mapped : mapped_prefectures_) {
    if (mapped.key == resolved.key || mapped.key == query) {
      resolved.label = mapped.name_ja;
      break;
    }
  }
  return resolved;
}

std::vector<RedChecker::ResolvedPiece> RedChecker::resolve_prefectures(const DataRow& row) const {
  std::vector<ResolvedPiece> resolved;
  const std::string_view text = row.get_or_empty(kJapanesePrefectureColumn);
  if (text.empty()) return resolved;
  // Splits on both the full-width "／" and the ASCII "/". Pieces that are empty after trimming, as
  // from "A／／B" or a trailing separator, are dropped.
  for (auto piece : split_any(text, {kPartSeparator, "/"})) {
    auto trimmed = trim_unicode_white_space(piece);
    if (!trimmed.empty()) resolved.push_back(resolve_prefecture_piece(trimmed));
  }
  return resolved;
}

std::string RedChecker::prefecture_ranks_text(const std::vector<ResolvedPiece>& pieces,
                                              const std::vector<RedListEntry>& entries) {
  std::vector<std::string> entry_texts;
  for (const auto& entry : entries) {
    std::vector<std::string> elements;
    // Builds one text per entry, with one element per piece in the row's order: "[label]rank" when
    // the entry has that key, otherwise "-". With pieces labelled A (key tokyo) and B (key osaka),
    // an entry ranked "VU" only in tokyo gives "[A]VU／-", and an entry with neither gives "-／-".
    for (const auto& piece : pieces) {
      auto rank = entry.prefecture_ranks.find(piece.key);
      if (rank == entry.prefecture_ranks.end())
        elements.emplace_back("-");
      else
        elements.push_back("[" + piece.label + "]" + rank->second);
    }
    entry_texts.push_back(elements.empty() ? std::string("-") : join(elements, kPartSeparator));
  }
  // "" results only when every entry text is a lone "-": either there are no pieces, or there is a
  // single piece that no entry ranks. "-／-" is not "-".
  return all_dashes(entry_texts) ? std::string() : join(entry_texts, kEntrySeparator);
}

std::string RedChecker::get_prefecture_ranks_for_row(const DataRow& row,
                                                     const std::vector<RedListEntry>& entries) const {
  // The early return avoids splitting an empty cell; resolve_prefectures would also give no pieces
  // for it.
  if (row.get_or_empty(kJapanesePrefectureColumn).empty()) return {};
  return prefecture_ranks_text(resolve_prefectures(row), entries);
}

namespace {

// A row whose prefecture text holds nothing but unranked pieces carries no
// red-list information. The split is at "／" only, so "-｜-" stays one piece.
bool only_unranked_prefectures(std::string_view prefecture_text) {
  // An empty text counts as unranked, so a row with no prefecture cell is skipped unless red_list
  // or cultural_preservation is set.
  if (prefecture_text.empty()) return true;
  for (auto piece : split_any(prefecture_text, {kPartSeparator}))
    if (trim_unicode_white_space(piece) != "-") return false;
  return true;
}

bool nothing_listed(const std::vector<RedListEntry>& entries, std::string_view prefecture_text) {
  // A row counts as listed as soon as any entry has a red_list or cultural_preservation value;
  // only when none does is the prefecture text consulted.
  for (const auto& entry : entries)
    if (!entry.red_list.empty() || !entry.cultural_preservation.empty()) return false;
  return only_unranked_prefectures(prefecture_text);
}

}  // namespace

// Handles one row; answers true on a hit. Counting is the caller's.
bool RedChecker::check_row(DataRow& row, std::size_t index, const RedListColumns& columns,
                           std::string& out) const {
  const std::string row_number = std::to_string(index);
  const auto* entries = entries_for(row.get_or_empty(columns.key));
  const std::string name(row.get_or_empty(columns.key));
  const std::size_t found = entries ? entries->size() : 0;
  // The first ten rows are always logged; later rows are logged only when the name has entries.
  if (index < 10 || found > 0)
    append_line(out, {"[DEBUG] Row ", row_number, ": wamei='", name, "', entries found=",
                      std::to_string(found)});
  // Null covers both a name absent from the list and the NoCheck category.
  if (!entries) return false;

  const std::string national = join_red_list_values(*entries);
  const std::string prefectural = get_prefecture_ranks_for_row(row, *entries);
  // A matched name with no rank anywhere counts as a miss and writes nothing into the row.
  if (nothing_listed(*entries, prefectural)) {
    append_line(out, {"[DEBUG] Row ", row_number, ": wamei='", name,
                      "' matched but red_list, cultural_preservation, pref_rank are all empty -> skipping"});
    return false;
  }
  const std::string species = join_red_species_values(*entries);

  // row.set adds the column when its table lacks it. That is why check_and_update_rows drops to
  // one thread unless tables_hold_result_columns holds.
  auto insert = [&](std::string_view column, const std::string& text) {
    row.set(column, text);
    append_line(out, {"[DEBUG]   -> inserted '", column, "' = '", text, "'"});
  };
  append_line(out, {"[DEBUG]   -> env_rank='", national, "'"});
  // The two rank columns are written only when their text is non-empty, while the species column
  // is written on every hit.
  if (!national.empty()) insert(columns.national_rank, national);
  append_line(out, {"[DEBUG]   -> pref_rank='", prefectural, "'"});
  if (!prefectural.empty()) insert(columns.prefecture_rank, prefectural);
  insert(columns.species, species);
  return true;
}

namespace {

/// Rows per chunk of the check; each chunk keeps its lines and counts.
constexpr std::size_t kCheckChunkRows = 4096;

/// Whether every column table of `rows` has the columns that hits write: a
/// row that sets a column its table lacks adds it to the table, which only
/// one thread may do.
bool tables_hold_result_columns(const std::vector<DataRow>& rows, const RedListColumns& columns) {
  const ColumnTable* checked = nullptr;
  for (const DataRow& row : rows) {
    // Consecutive rows sharing a column table are checked once; a table that comes back after
    // another is simply checked again. An empty row vector answers true.
    if (row.column_table().get() == checked) continue;
    checked = row.column_table().get();
    for (std::string_view name : {columns.national_rank, columns.prefecture_rank, columns.species})
      if (!checked->find(name)) return false;
  }
  return true;
}

}  // namespace

struct RedChecker::CheckedRows {
  // The four counters partition the chunk's rows: each row raises exactly one of them.
  std::size_t hits = 0, misses = 0, without_key = 0, not_japan = 0;
  std::string out;  // the chunk's "[DEBUG]" lines
};

void RedChecker::check_rows(std::vector<DataRow>& rows, std::size_t begin, std::size_t end,
                            const RedListColumns& columns, CheckedRows& checked) const {
  std::string& out = checked.out;
  for (std::size_t index = begin; index < end; ++index) {
    DataRow& row = rows[index];
    const auto country = row.get_or_empty(kCountryColumn);
    const auto country_ja = row.get_or_empty(kJapaneseCountryColumn);
    // A row counts as from Japan when either the English or the Japanese country column says so;
    // when neither does, it is skipped.
    if (country != "Japan" && country_ja != "日本") {
      ++checked.not_japan;
      if (index < 10)
        append_line(out, {"[DEBUG] Row ", std::to_string(index), ": Skipping non-Japan row (国='",
                          country, "', 国（日本語）='", country_ja, "')"});
    } else if (!row.contains(columns.key)) {
      // A row from Japan without the key column is counted apart from the misses, and check_row is
      // never reached for it.
      ++checked.without_key;
      if (index < 10)
        append_line(out, {"[DEBUG] Row ", std::to_string(index), ": No '", columns.key, "' column found"});
    } else if (check_row(row, index, columns, out)) {
      ++checked.hits;
    } else {
      ++checked.misses;
    }
  }
}

void RedChecker::check_and_update_rows(std::vector<DataRow>& rows, const RedListColumns& columns) const {
  // Rows are independent: chunks on all threads, their lines printed and
  // their counts added in row order, as one thread going row after row.
  CheckedRows total;
  // There is one slot per chunk, rounding up: 10,000 rows give (10,000 + 4,095) / 4,096 = 3
  // chunks. The callback folds each chunk into total and prints its lines.
  InOrderHandOn<CheckedRows> hand_on((rows.size() + kCheckChunkRows - 1) / kCheckChunkRows,
                                     [&](std::size_t, CheckedRows& chunk) {
                                       total.hits += chunk.hits;
                                       total.misses += chunk.misses;
                                       total.without_key += chunk.without_key;
                                       total.not_japan += chunk.not_japan;
                                       flush(console_, chunk.out);
                                     });
  // Falls back to one thread when any table lacks a result column, since a hit would then add that
  // column to a table the rows may share.
  const unsigned threads = tables_hold_result_columns(rows, columns) ? worker_threads_ : 1;
  for_each_chunk(rows.size(), kCheckChunkRows, threads, [&](std::size_t begin, std::size_t end) {
    CheckedRows chunk;
    check_rows(rows, begin, end, columns, chunk);
    // The slot index assumes chunk starts are multiples of kCheckChunkRows; for example, begin
    // 8,192 is chunk 2.
    hand_on.finish(begin / kCheckChunkRows, std::move(chunk));
  });
  std::string out;
  // The "no wamei column" figure counts rows lacking columns.key, whatever name that column is
  // given.
  append_line(out, {"[DEBUG] Red check summary: ", std::to_string(total.hits), " hits, ", std::to_string(total.misses),
                    " misses, ", std::to_string(total.without_key), " no wamei column, ",
                    std::to_string(total.not_japan), " skipped (non-Japan)"});
  flush(console_, out);
}

}  // namespace velk
