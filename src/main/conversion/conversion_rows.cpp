#include "main/conversion/conversion_rows.hpp"

#include <array>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/in_order_hand_on.hpp"
#include "common/worker_threads.hpp"
#include "common/unicode_text.hpp"
#include "common/standard_columns.hpp"
#include "data_cleaner/data_cleaner.hpp"
#include "main/conversion/cleaning_log.hpp"
#include "platform/grid/cell_text.hpp"

namespace velk {
namespace {


// Texts at least this long are kept once per distinct text and mapping row
// instead of being copied into every row: a workbook may point a hundred
// thousand cells at one shared string of many megabytes. Shorter texts cost
// little more to copy than to refer to.
constexpr std::size_t kKeepFrom = 256;

// Rows per chunk of the parallel build: enough to make handing out chunks
// cheap, few enough that the chunks waiting for their turn in the log stay
// small.
constexpr std::size_t kRowsPerChunk = 512;

/// The long texts of one conversion's rows, each stored once for every
/// source that reads it (a mapping row's cleaning, or the raw text). Input
/// texts are told apart by where they lie in the input, so one shared
/// string is one text however many cells show it. Safe to use from several
/// threads at once.
class KeptTexts {
 public:
  /// What `make()` gives for `raw` read by `source`, and whether that
  /// differs from `raw`: made and compared on the first call for that input
  /// text and source, and kept from then on.
  struct Made {
    std::string_view text;
    bool changed = false;
  };
  template <class Make>
  Made find_or_make(std::size_t source, std::string_view raw, Make make) {
    const Key key{source, raw.data(), raw.size()};
    Shard& shard = shards_[KeyHash{}(key) % shards_.size()];
    {
      std::lock_guard lock(shard.mutex);
      if (auto found = shard.made.find(key); found != shard.made.end()) return found->second;
    }
    // Outside the lock: cleaning and comparing a long text take a while.
    std::string made = make();
    const bool changed = made != raw;
    std::lock_guard lock(shard.mutex);
    auto [entry, added] = shard.made.try_emplace(key);
    if (added) entry->second = Made{shard.texts.emplace_back(std::move(made)), changed};
    return entry->second;
  }

  /// Stores `text` for as long as these texts live.
  std::string_view keep(std::string text) {
    Shard& shard = shards_[0];
    std::lock_guard lock(shard.mutex);
    return shard.texts.emplace_back(std::move(text));
  }

  /// Drops the lookup by input position, which means nothing once the
  /// input is gone; the texts stay.
  void forget_inputs() {
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      shard.made = {};
    }
  }

 private:
  struct Key {
    std::size_t source;
    const char* data;
    std::size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      const auto at = reinterpret_cast<std::uintptr_t>(key.data);
      return static_cast<std::size_t>(((at >> 3) ^ (key.source * 0x9E3779B97F4A7C15ull) ^ key.size) *
                                      0xFF51AFD7ED558CCDull >> 17);
    }
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<Key, Made, KeyHash> made;
    std::deque<std::string> texts;  // a deque never moves what it holds
  };
  std::array<Shard, 16> shards_;
};

/// One mapping row, resolved once for all data rows.
struct MappedColumn {
  std::string label;
  std::string type;
  ColumnIndex column = 0;
  enum Source { kFixedValue, kInputColumn, kNothing } source = kNothing;
  std::string value;                     // kFixedValue: the value as sent
  std::string cleaned_value;             // kFixedValue: after cleaning and the flag rule
  std::string_view kept_value;           // kFixedValue: a long cleaned value, kept once
  bool fixed_value_changed = false;      // kFixedValue: whether cleaning changed it
  std::size_t input_position = 0;        // kInputColumn
};

std::vector<MappedColumn> resolve_mapping(const std::vector<MappingRow>& table_data, const InputHeaders& headers,
                                          bool skip_cleaning, ColumnTable& columns) {
  std::vector<MappedColumn> mapped;
  mapped.reserve(table_data.size());
  for (const auto& row : table_data) {
    MappedColumn m;
    m.label = row.label;
    m.type = row.type;
    m.column = columns.intern(m.label);
    std::string value = row.value;
    const std::string& input_column = row.excel_column;
    if (!value.empty()) {
      m.source = MappedColumn::kFixedValue;
      // The same value in every row: cleaned once.
      std::string cleaned = skip_cleaning ? value : clean_data(value, m.type, m.label);
      m.cleaned_value = apply_publication_flag_rule(m.label, std::move(cleaned));
      m.fixed_value_changed = m.cleaned_value != value;
      m.value = std::move(value);
    } else if (auto position = input_column.empty() ? std::nullopt : headers.position_of(input_column)) {
      m.source = MappedColumn::kInputColumn;
      m.input_position = *position;
    }
    mapped.push_back(std::move(m));
  }
  return mapped;
}

/// Whether the cell's text is its payload as read (cell_text gives it
/// unchanged) rather than made from a number or a boolean.
bool holds_text(CellKind kind) {
  return kind == CellKind::Text || kind == CellKind::DateText || kind == CellKind::Duration ||
         kind == CellKind::Error;
}

/// Number of characters (code points) of `text`, each ill-formed byte read as
/// one U+FFFD. Kept apart from utf8_character_count, which gives a stray
/// continuation byte no count: padding widths follow next_code_point.
std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) next_code_point(text, at);
  return count;
}

/// `text` left-padded with "0" to `width` characters; never shortened.
std::string zero_padded(std::string_view text, std::size_t width) {
  const std::size_t count = code_point_count(text);
  std::string out(count < width ? width - count : 0, '0');
  out += text;
  return out;
}

}  // namespace

std::optional<std::size_t> InputHeaders::position_of(std::string_view header) const {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == header) return i;
  }
  return std::nullopt;
}

InputHeaders read_input_headers(const CellRange& range) {
  InputHeaders headers;
  headers.texts.reserve(range.width());
  // The headers are matched against the names the header command answered
  // the page, so they are read the same way, escapes decoded.
  for (std::size_t col = 0; col < range.width(); ++col) headers.texts.push_back(shown_cell_text(range, 0, col));
  headers.dataset_number = headers.position_of(kDatasetNumberColumn);
  headers.collection_code = headers.position_of(kCollectionCodeColumn);
  headers.institution_code = headers.position_of(kInstitutionCodeColumn);
  headers.institution_name = headers.position_of(kInstitutionNameColumn);
  headers.institution_name_japanese = headers.position_of(kInstitutionNameJapaneseColumn);
  return headers;
}

std::string apply_publication_flag_rule(std::string_view label, std::string text) {
  if (label != "GBIF公開フラグ" && label != "ジャパンサーチ公開フラグ") return text;
  if (text == "1" || text == "true") return "公開";
  if (text == "0" || text == "false") return "非公開";
  return text;
}

void consolidate_date_fields(DataRow& row, std::string_view target, std::string_view year_column,
                             std::string_view month_column, std::string_view day_column) {
  if (!trim_unicode_white_space(row.get_or_empty(target)).empty()) return;
  const std::string_view year = trim_unicode_white_space(row.get_or_empty(year_column));
  if (year.empty()) return;
  const std::string_view month = trim_unicode_white_space(row.get_or_empty(month_column));
  const std::string_view day = trim_unicode_white_space(row.get_or_empty(day_column));
  std::string date = zero_padded(year, 4);
  if (month.empty()) {
    date += "****";  // a day without a month is ignored
  } else if (day.empty()) {
    date += zero_padded(month, 2) + "**";
  } else {
    date += zero_padded(month, 2) + zero_padded(day, 2);
  }
  row.set(target, date);
}

namespace {

/// What one chunk of rows gives the log and the cleaned-cell set.
struct ChunkCleaning {
  std::string log;                                         // the chunk's log lines
  std::vector<std::pair<std::size_t, ColumnIndex>> cells;  // the cells they name
};

/// What every row of one build reads, and the steps that build one row.
class RowMaker {
 public:
  RowMaker(const CellRange& range, const InputHeaders& headers, const std::vector<MappedColumn>& mapped,
           bool skip_cleaning, ColumnTable& columns, std::shared_ptr<KeptTexts> kept)
      : range_(range),
        headers_(headers),
        mapped_(mapped),
        skip_cleaning_(skip_cleaning),
        texts_escaped_(range.texts_escaped()),
        kept_(std::move(kept)),
        dataset_number_(columns.intern(kDatasetNumberColumn)),
        collection_code_(columns.intern(kCollectionCodeColumn)),
        institution_columns_{{
            {columns.intern(kInstitutionCodeColumn), headers.institution_code},
            {columns.intern(kInstitutionNameColumn), headers.institution_name},
            {columns.intern(kInstitutionNameJapaneseColumn), headers.institution_name_japanese},
        }} {
    // The date columns that consolidation may add, so that rows built on
    // several threads only ever look names up.
    for (std::string_view target : {kDateStartColumn, kDateEndColumn}) columns.intern(target);
    for (const auto& [column, position] : institution_columns_) has_institution_columns_ |= position.has_value();
    // Whether "コレクションコード" takes an input column is a property of
    // the mapping, the same for every row; such a value is never cut.
    for (const auto& m : mapped_) {
      if (m.source == MappedColumn::kInputColumn && m.label == kCollectionCodeColumn) {
        collection_code_from_input_ = true;
      }
    }
  }

  /// Builds the rows [begin, end) into `working` and `validated` and their
  /// input collection codes; returns the chunk's log lines and cells.
  ChunkCleaning make_chunk(std::size_t begin, std::size_t end, ConversionRows& rows,
                                  std::shared_ptr<const void>& codes_owner) const {
    ChunkCleaning chunk;
    // The rows of a chunk hold their kept texts through one owner of their
    // own, so that threads do not all count on one shared counter.
    const std::shared_ptr<const void> owner = std::make_shared<std::shared_ptr<KeptTexts>>(kept_);
    auto codes = std::make_shared<std::string>();
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> own_codes;
    std::string scratch;  // a decoded text, reused across the chunk
    for (std::size_t i = begin; i < end; ++i) {
      DataRow& row = rows.working[i];
      make_row(i, row, chunk, owner, scratch);
      if (headers_.collection_code) {
        const CellValue cell = range_.get(i + 1, *headers_.collection_code);
        if (holds_text(cell.kind) && cell.text.size() >= kKeepFrom) {
          rows.input_collection_codes[i] = keep_shown(cell);
        } else {
          const std::size_t at = codes->size();
          if (holds_text(cell.kind)) {
            codes->append(shown(cell, scratch));
          } else {
            codes->append(cell_text(cell));
          }
          own_codes.push_back({i, {at, codes->size() - at}});
        }
      }
      DataRow& validated = rows.validated[i];
      validated = row;
      if (has_institution_columns_) validated.reserve(institution_columns_.size());
      for (const auto& [column, position] : institution_columns_) {
        if (position) set_shown(validated, column, i + 1, *position, owner, scratch);
      }
    }
    for (const auto& [i, span] : own_codes) {
      rows.input_collection_codes[i] = std::string_view(*codes).substr(span.first, span.second);
    }
    codes_owner = std::move(codes);
    return chunk;
  }

 private:
  void make_row(std::size_t i, DataRow& row, ChunkCleaning& chunk, const std::shared_ptr<const void>& owner,
                std::string& scratch) const {
    const std::size_t sheet_row = i + 1;
    row.reserve(mapped_.size() + 1);
    std::string number_text;
    for (std::size_t k = 0; k < mapped_.size(); ++k) {
      const MappedColumn& m = mapped_[k];
      switch (m.source) {
        case MappedColumn::kFixedValue:
          if (m.fixed_value_changed) log_change(chunk, i, m, m.value, m.cleaned_value);
          if (!m.kept_value.empty()) {
            row.set_kept(m.column, m.kept_value, owner);
          } else {
            row.set(m.column, m.cleaned_value);
          }
          break;
        case MappedColumn::kInputColumn: {
          const CellValue cell = range_.get(sheet_row, m.input_position);
          std::string_view raw = cell.text;
          if (!holds_text(cell.kind)) {
            number_text = cell_text(cell);
            raw = number_text;
          }
          if (holds_text(cell.kind) && raw.size() >= kKeepFrom) {
            const auto cleaned = kept_->find_or_make(k, raw, [&] { return clean(cell, m); });
            // Decoding what the input stores is no cleaning, and not logged.
            if (cleaned.changed && !skip_cleaning_) log_change(chunk, i, m, raw, cleaned.text);
            row.set_kept(m.column, cleaned.text, owner);
          } else if (skip_cleaning_) {
            row.set(m.column, holds_text(cell.kind) ? shown(cell, scratch) : raw);
          } else {
            const std::string cleaned = clean_data(raw, m.type, m.label);
            if (raw != cleaned) log_change(chunk, i, m, raw, cleaned);
            row.set(m.column, cleaned);
          }
          break;
        }
        case MappedColumn::kNothing:
          row.set(m.column, std::string_view());
          break;
      }
    }
    if (headers_.dataset_number) {
      set_shown(row, dataset_number_, sheet_row, *headers_.dataset_number, owner, scratch);
    }

    consolidate_date_fields(row, kDateStartColumn, "記録年（始め）", "記録月（始め）", "記録日（始め）");
    consolidate_date_fields(row, kDateEndColumn, "記録年（終わり）", "記録月（終わり）", "記録日（終わり）");

    if (!collection_code_from_input_) {
      if (auto code = row.get(collection_code_)) {
        if (auto dash = code->find('-'); dash != std::string_view::npos) {
          row.set(collection_code_, code->substr(dash + 1));
        }
      }
    }
    // The row as built, in one block that its validated copy shares.
    row.freeze();
  }

  /// A long text cell of a mapped column, cleaned (or, without cleaning,
  /// as shown).
  std::string clean(const CellValue& cell, const MappedColumn& m) const {
    return skip_cleaning_ ? shown_copy(cell) : clean_data(cell.text, m.type, m.label);
  }

  /// Whether the text of `cell` is stored with escapes to decode: a
  /// workbook's text cell holding "_x" (a CSV file stores texts as they are).
  bool holds_escapes(const CellValue& cell) const {
    return texts_escaped_ && cell.kind == CellKind::Text && cell.text.find("_x") != std::string_view::npos;
  }

  /// The text of a text-held `cell` as the spreadsheet program shows it, for
  /// the paths that no cleaning step follows (cleaning decodes the escapes
  /// itself, so what it gets and logs stays the stored text). Only a text
  /// that holds an escape is decoded, into `scratch`; any other is answered
  /// as it lies in the input.
  std::string_view shown(const CellValue& cell, std::string& scratch) const {
    if (!holds_escapes(cell)) return cell.text;
    scratch.assign(cell.text);
    decode_ooxml_escapes(scratch);
    return scratch;
  }

  /// The text of a text-held `cell` as shown, in a text of its own.
  std::string shown_copy(const CellValue& cell) const {
    std::string text(cell.text);
    if (holds_escapes(cell)) decode_ooxml_escapes(text);
    return text;
  }

  /// The shown text of a long text cell, kept once.
  std::string_view keep_shown(const CellValue& cell) const {
    return kept_->find_or_make(mapped_.size(), cell.text, [&] { return shown_copy(cell); }).text;
  }

  /// Sets `column` to the input cell's text as shown, uncleaned.
  void set_shown(DataRow& row, ColumnIndex column, std::size_t sheet_row, std::size_t position,
                 const std::shared_ptr<const void>& owner, std::string& scratch) const {
    const CellValue cell = range_.get(sheet_row, position);
    if (!holds_text(cell.kind)) {
      row.set(column, cell_text(cell));
    } else if (cell.text.size() >= kKeepFrom) {
      row.set_kept(column, keep_shown(cell), owner);
    } else {
      row.set(column, shown(cell, scratch));
    }
  }

  static void log_change(ChunkCleaning& chunk, std::size_t i, const MappedColumn& m, std::string_view raw,
                         std::string_view cleaned) {
    append_cleaning_log_line(chunk.log, i + 2, m.label, m.type, raw, cleaned);
    chunk.cells.emplace_back(i, m.column);
  }

  const CellRange& range_;
  const InputHeaders& headers_;
  const std::vector<MappedColumn>& mapped_;
  const bool skip_cleaning_;
  const bool texts_escaped_;
  const std::shared_ptr<KeptTexts> kept_;
  const ColumnIndex dataset_number_;
  const ColumnIndex collection_code_;
  const std::array<std::pair<ColumnIndex, std::optional<std::size_t>>, 3> institution_columns_;
  bool collection_code_from_input_ = false;
  bool has_institution_columns_ = false;
};

}  // namespace

ConversionRows build_rows(const CellRange& range, const InputHeaders& headers,
                          const std::vector<MappingRow>& table_data, bool skip_cleaning,
                          const CleaningLog& cleaning_log, std::shared_ptr<ColumnTable> table,
                          unsigned threads) {
  ConversionRows rows;
  rows.columns = std::move(table);
  ColumnTable& columns = *rows.columns;
  auto kept = std::make_shared<KeptTexts>();
  auto mapped = resolve_mapping(table_data, headers, skip_cleaning, columns);
  for (auto& m : mapped) {
    if (m.source == MappedColumn::kFixedValue && m.cleaned_value.size() >= kKeepFrom) {
      m.kept_value = kept->keep(m.cleaned_value);
    }
  }
  const RowMaker maker(range, headers, mapped, skip_cleaning, columns, kept);

  const std::size_t data_rows = range.height() > 0 ? range.height() - 1 : 0;
  rows.working.assign(data_rows, DataRow(rows.columns));
  rows.validated.assign(data_rows, DataRow(rows.columns));
  rows.input_collection_codes.assign(data_rows, std::nullopt);
  rows.input_has_collection_code = headers.collection_code.has_value();
  rows.cleaned = CellSet(data_rows, columns.size());

  const std::size_t chunks = (data_rows + kRowsPerChunk - 1) / kRowsPerChunk;
  std::vector<std::shared_ptr<const void>> code_owners(chunks);
  {
    CleaningLogStream log(cleaning_log);
    // The log gets its lines, and the set its cells, in row order.
    InOrderHandOn<ChunkCleaning> commit(chunks, [&](std::size_t, ChunkCleaning& done) {
      log.append(done.log);
      for (const auto& [row, column] : done.cells) rows.cleaned.insert(row, column);
    });
    for_each_chunk(data_rows, kRowsPerChunk, threads, [&](std::size_t begin, std::size_t end) {
      const std::size_t chunk = begin / kRowsPerChunk;
      commit.finish(chunk, maker.make_chunk(begin, end, rows, code_owners[chunk]));
    });
  }
  kept->forget_inputs();
  rows.kept_texts = std::move(code_owners);
  rows.kept_texts.push_back(std::move(kept));
  return rows;
}

}  // namespace velk
