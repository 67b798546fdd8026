/*
 * Opens an xlsx package, reads its structure, and then reads either whole sheets or only their
 * first row. Opening first rules out the compound-file signature. read_structure then follows the
 * package relationships to the workbook part, lists the sheets with their relationship ids and
 * resolves each to a zip entry, and turns the styles into one time format per cell style. When the
 * workbook has no relationships part, it falls back to the usual paths. read_sheet parses the
 * shared strings once into Parts::shared and then the worksheet. read_first_row instead counts the
 * shared strings while keeping only some texts, scans the sheet once, and fetches any texts it
 * still lacks in a second pass.
 */
#include "platform/xlsx/reader/xlsx_reader.hpp"

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "platform/xlsx/reader/number_formats.hpp"
#include "platform/xlsx/reader/shared_strings.hpp"
#include "platform/xlsx/reader/sheet_reader.hpp"
#include "platform/xlsx/reader/xlsx_parts.hpp"
#include "platform/xml/xml_stream.hpp"
#include "platform/zip/package_paths.hpp"

namespace velk {
namespace {

// One internal relationship from a .rels part, with id, type URI and target as written there.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// ---- relationships ---------------------------------------------------------

class RelsHandler : public XmlHandler {
 public:
  std::vector<Relationship> rels;
  bool reads_namespace(std::string_view uri) const override { return uri == kRelationshipsNamespace; }
  void on_start(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    const char* mode = find_attr(attrs, "TargetMode");
    // External targets point outside the package and name no zip entry, so they are dropped here.
    if (mode != nullptr && std::strcmp(mode, "External") == 0) return;
    const char* id = find_attr(attrs, "Id");
    const char* type = find_attr(attrs, "Type");
    const char* target = find_attr(attrs, "Target");
    // A relationship lacking any of the three attributes is skipped rather than failing the whole
    // part.
    if (id == nullptr || type == nullptr || target == nullptr) return;
    rels.push_back({id, type, target});
  }
  void on_end(std::string_view) override {}
};

// The zip entry a relationship of `source_part` names; empty (no part) for a
// target that would leave the package.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  // An escaping target becomes an empty string, which read_sheet reports as a missing sheet part.
  return resolve_relationship_target(part_folder(source_part), target).value_or(std::string());
}

// Gives an error when the part exists but cannot be inflated or parsed, an empty optional when the
// .rels part is absent, and the list otherwise. read_structure falls back to default paths only on
// absence, not on an empty list.
Result<std::optional<std::vector<Relationship>>> read_rels(const XlsxWorkbook::Parts& parts,
                                                           const std::string& rels_part) {
  const auto index = parts.zip.find(rels_part);
  if (!index) return std::optional<std::vector<Relationship>>();
  auto reader = parts.zip.open_entry(*index, parts.limits.small_part());
  if (!reader) return std::move(reader).take_error();
  RelsHandler handler;
  VELK_TRY(parse_xml(*reader, handler));
  return std::optional<std::vector<Relationship>>(std::move(handler.rels));
}

// Matches by suffix, so only the last segment of the type URI is compared. The first match wins
// and later duplicates are ignored.
const Relationship* find_type(const std::vector<Relationship>& rels, std::string_view type_suffix) {
  for (const auto& rel : rels)
    if (rel.type.ends_with(type_suffix)) return &rel;
  return nullptr;
}

// ---- workbook --------------------------------------------------------------

class WorkbookHandler : public XmlHandler {
 public:
  struct Sheet {
    std::string name;
    std::string rel_id;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;

  // Excel 2013 and later also write an x15:workbookPr, without date1904,
  // into the extension list: only ours says which date system holds.
  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }

  void on_start(std::string_view name, const char** attrs) override {
    if (name == "sheet") {
      const char* sheet_name = find_attr(attrs, "name");
      const char* id = find_attr(attrs, "id");
      // A sheet missing either attribute is still listed, with an empty string, so sheet indexes
      // keep document order.
      sheets.push_back({sheet_name != nullptr ? sheet_name : "", id != nullptr ? id : ""});
    } else if (name == "workbookPr") {
      const char* value = find_attr(attrs, "date1904");
      // Only "1" and "true" select the 1904 system; any other value or a missing attribute leaves
      // 1900, and a later workbookPr overrides an earlier one.
      date1904 = value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
    }
  }
  void on_end(std::string_view) override {}
};

// ---- styles ----------------------------------------------------------------

std::optional<std::uint32_t> parse_u32(const char* text) {
  // Accepts only a whole unsigned decimal string. A null or empty string, a sign, trailing
  // characters or a value past 4294967295 all give nullopt.
  if (text == nullptr) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

class StylesHandler : public XmlHandler {
 public:
  std::vector<TimeFormat> time_formats;

  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }
  void on_start(std::string_view name, const char** attrs) override {
    if (name == "numFmt") {
      const auto id = parse_u32(find_attr(attrs, "numFmtId"));
      const char* code = find_attr(attrs, "formatCode");
      // Custom codes are stored by id while streaming, so an xf sees only the numFmt elements met
      // before it; a repeated id keeps its last code.
      if (id && code != nullptr) custom_[*id] = time_format_of_code(code);
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      // A missing or unparsable id counts as 0. Every such xf still pushes exactly one entry,
      // which keeps the indexes aligned.
      const std::uint32_t id = parse_u32(find_attr(attrs, "numFmtId")).value_or(0);
      const auto custom = custom_.find(id);
      time_formats.push_back(custom != custom_.end() ? custom->second : builtin_time_format(id));
    }
  }
  void on_end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

 private:
  std::map<std::uint32_t, TimeFormat> custom_;
  bool in_cell_xfs_ = false;
};

Result<void> read_styles(XlsxWorkbook::Parts& parts, const std::string& part) {
  const auto index = parts.zip.find(part);
  if (!index) return {};  // no styles: no dates
  auto reader = parts.zip.open_entry(*index, parts.limits.small_part());
  if (!reader) return std::move(reader).take_error();
  StylesHandler handler;
  VELK_TRY(parse_xml(*reader, handler));
  parts.time_formats = std::move(handler.time_formats);
  return {};
}

// ---- opening ---------------------------------------------------------------

// The signature of an OLE compound file. A workbook saved with a password
// is one (the encrypted package inside it), and so is a workbook of the
// older .xls format; neither is a zip archive.
constexpr std::string_view kCompoundFileMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr const char* kCompoundFileText =
    "the file is a password-protected workbook or a legacy .xls workbook, not an xlsx workbook "
    "(save it as an .xlsx workbook without a password)";

// A file that cannot be opened or is shorter than eight bytes fails the read and gives false,
// leaving the zip opening to report it.
bool begins_as_compound_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  char head[kCompoundFileMagic.size()];
  return file.read(head, sizeof head) && std::string_view(head, sizeof head) == kCompoundFileMagic;
}

Result<void> read_structure(XlsxWorkbook::Parts& parts) {
  // The package relationships name the workbook part; "xl/workbook.xml" is
  // where every writer puts it when they are missing.
  std::string workbook_part = "xl/workbook.xml";
  // This fails only when _rels/.rels exists but cannot be read. An absent one keeps the default
  // workbook path.
  auto package_rels = read_rels(parts, "_rels/.rels");
  if (!package_rels) return std::move(package_rels).take_error();
  if (*package_rels) {
    if (const Relationship* main = find_type(**package_rels, "/officeDocument"))
      workbook_part = resolve_target("", main->target);
  }
  const auto workbook_index = parts.zip.find(workbook_part);
  if (!workbook_index) return fail("the workbook part " + workbook_part + " is missing (not an xlsx workbook?)");
  {
    auto reader = parts.zip.open_entry(*workbook_index, parts.limits.small_part());
    if (!reader) return std::move(reader).take_error();
    WorkbookHandler handler;
    VELK_TRY(parse_xml(*reader, handler));
    parts.date1904 = handler.date1904;
    auto rels = read_rels(parts, relationships_part_of(workbook_part));
    if (!rels) return std::move(rels).take_error();
    std::map<std::string, std::string> targets;
    if (*rels)
      for (const auto& rel : **rels) targets[rel.id] = resolve_target(workbook_part, rel.target);
    for (std::size_t i = 0; i < handler.sheets.size(); ++i) {
      SheetEntry entry{handler.sheets[i].name, {}};
      // With a relationships part, a sheet whose id is not found keeps an empty part, which
      // read_sheet reports as missing. Only when the whole part is absent is the path guessed from
      // position; for example, the third sheet becomes xl/worksheets/sheet3.xml.
      const auto target = targets.find(handler.sheets[i].rel_id);
      if (target != targets.end()) {
        entry.part = target->second;
      } else if (!*rels) {
        entry.part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";  // the usual layout
      }
      parts.names.push_back(entry.name);
      parts.sheets.push_back(std::move(entry));
    }
    if (*rels) {
      if (const Relationship* sst = find_type(**rels, "/sharedStrings"))
        parts.shared_strings_part = resolve_target(workbook_part, sst->target);
      if (const Relationship* styles = find_type(**rels, "/styles"))
        VELK_TRY(read_styles(parts, resolve_target(workbook_part, styles->target)));
    } else {
      // These defaults may be absent too: read_styles succeeds without a styles part, and the
      // readers check zip.find before reading the shared strings.
      parts.shared_strings_part = "xl/sharedStrings.xml";
      VELK_TRY(read_styles(parts, "xl/styles.xml"));
    }
  }
  return {};
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

Result<XlsxWorkbook> XlsxWorkbook::from_zip(Result<ZipArchive> zip, const XlsxLimits& limits,
                                            const XlsxParallelRead& parallel) {
  if (!zip) return std::move(zip).take_error();
  // Fields in declaration order: zip, limits and parallel, then empty read counts, sheets, names,
  // shared-strings part and time formats, the 1900 date system, and no shared table parsed yet.
  auto parts = std::unique_ptr<Parts>(new Parts{std::move(*zip), limits, parallel, {}, {}, {}, {}, {}, false, nullptr});
  VELK_TRY(read_structure(*parts));
  return XlsxWorkbook(std::move(parts));
}

Result<XlsxWorkbook> XlsxWorkbook::open(const std::filesystem::path& path, const XlsxLimits& limits,
                                        const XlsxParallelRead& parallel) {
  // The signature is checked before the zip opening, so a password-protected or .xls file gets the
  // explaining message instead of a zip error.
  if (begins_as_compound_file(path)) return fail(kCompoundFileText);
  return from_zip(ZipArchive::open_file(path), limits, parallel);
}

Result<XlsxWorkbook> XlsxWorkbook::open_bytes(std::string bytes, const XlsxLimits& limits,
                                              const XlsxParallelRead& parallel) {
  if (std::string_view(bytes).starts_with(kCompoundFileMagic)) return fail(kCompoundFileText);
  return from_zip(ZipArchive::open_bytes(std::move(bytes)), limits, parallel);
}

const std::vector<std::string>& XlsxWorkbook::sheet_names() const { return parts_->names; }

void XlsxWorkbook::set_parallel_read(const XlsxParallelRead& parallel) { parts_->parallel = parallel; }

const XlsxWorkbook::PiecesRead& XlsxWorkbook::pieces_read() const { return parts_->pieces_read; }

Result<CellRange> XlsxWorkbook::read_sheet(std::size_t index) {
  // The message counts sheets from 1, so index 0 is named "sheet 1".
  if (index >= parts_->sheets.size()) return fail("the workbook has no sheet " + std::to_string(index + 1));
  const SheetEntry& sheet = parts_->sheets[index];
  if (sheet.part.empty() || !parts_->zip.find(sheet.part))
    return fail("the part of sheet \"" + sheet.name + "\" is missing");
  // Reset after the checks, so the counts describe this read only.
  parts_->pieces_read = {};
  // The table is parsed on the first read that needs it and then cached. Later reads reuse it and
  // leave pieces_read.shared_strings at 0.
  if (!parts_->shared && !parts_->shared_strings_part.empty() && parts_->zip.find(parts_->shared_strings_part)) {
    auto shared = read_shared_strings(parts_->zip, parts_->shared_strings_part, parts_->limits, parts_->parallel,
                                      parts_->pieces_read.shared_strings);
    if (!shared) return std::move(shared).take_error();
    parts_->shared = std::move(*shared);
  }
  return read_worksheet(*parts_, sheet.part, parts_->pieces_read.sheet, parts_->pieces_read.plain_rows);
}

namespace {

// The header row's shared strings usually come first in the table (writers
// number strings in the order the cells are written), so the count pass
// keeps the first ones, sparing most files a second pass.
constexpr std::uint32_t kStringsKeptAhead = 1024;

// Adds one cell to row 0 of the builder. Empty adds nothing, and every kind not listed (the text
// kinds) goes through add_text_of with its own kind.
void add_cell(CellRangeBuilder& builder, std::uint32_t col, const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::Empty: break;
    case CellKind::Integer: builder.add_integer(0, col, cell.integer); break;
    case CellKind::Float: builder.add_float(0, col, cell.number); break;
    case CellKind::Boolean: builder.add_boolean(0, col, cell.boolean); break;
    case CellKind::DateTime: builder.add_date_time(0, col, cell.number); break;
    default: builder.add_text_of(0, col, cell.kind, cell.text); break;
  }
}

// The first row of a whole range, as a range of that row.
CellRange first_row_of(const CellRange& range) {
  CellRangeBuilder builder;
  if (range.texts_escaped()) builder.mark_texts_escaped();
  // An empty range gives an empty row that still carries the escaped-texts flag.
  if (range.empty()) return builder.finish();
  for (std::size_t c = 0; c < range.width(); ++c) add_cell(builder, static_cast<std::uint32_t>(c), range.get(0, c));
  return builder.finish_spanning(0, static_cast<std::uint32_t>(range.width() - 1));
}

}  // namespace

Result<CellRange> XlsxWorkbook::read_first_row(std::size_t index) {
  if (index >= parts_->sheets.size()) return fail("the workbook has no sheet " + std::to_string(index + 1));
  const SheetEntry& sheet = parts_->sheets[index];
  if (sheet.part.empty() || !parts_->zip.find(sheet.part))
    return fail("the part of sheet \"" + sheet.name + "\" is missing");
  // The shared strings are counted (a cell naming one beyond them fails
  // the sheet), not stored.
  SharedStringPicks picks;
  const std::shared_ptr<const SharedTexts> table = parts_->shared;
  if (table) {
    // With the table already cached, no pass over the shared strings is needed: its size is the
    // count and its texts serve the row.
    picks.count = table->refs.size();
  } else if (!parts_->shared_strings_part.empty() && parts_->zip.find(parts_->shared_strings_part)) {
    auto picked = pick_shared_strings(parts_->zip, parts_->shared_strings_part, parts_->limits,
                                      [](std::uint32_t i) { return i < kStringsKeptAhead; });
    if (!picked) return std::move(picked).take_error();
    picks = std::move(*picked);
  }
  // The scan gets the count, so it can reject an index beyond the table, along with the cached
  // table if any and the per-item emptiness from the count pass.
  SharedStringFacts facts{picks.count, table.get(), &picks.empty};
  parts_->pieces_read = {};
  auto scanned = scan_first_row(*parts_, sheet.part, facts, parts_->pieces_read.sheet);
  if (!scanned) return std::move(scanned).take_error();
  // The full read holds the whole sheet in memory, but it is the only way to give exactly what
  // read_sheet gives for such a sheet.
  if (scanned->stored_cells_bound > parts_->limits.max_cells) {
    // Only the whole read tells what its cell limit makes of such a sheet.
    auto range = read_sheet(index);
    if (!range) return std::move(range).take_error();
    return first_row_of(*range);
  }
  std::set<std::uint32_t> missing;
  for (const FirstRowCell& cell : scanned->cells)
    if (cell.shared && !table && !picks.texts.contains(cell.shared_index)) missing.insert(cell.shared_index);
  if (!missing.empty()) {
    auto more = pick_shared_strings(parts_->zip, parts_->shared_strings_part, parts_->limits,
                                    [&missing](std::uint32_t i) { return missing.contains(i); });
    if (!more) return std::move(more).take_error();
    picks.texts.merge(more->texts);
  }
  CellRangeBuilder builder;
  // The texts are put in as stored, with their escapes, so the range is marked escaped.
  builder.mark_texts_escaped();
  if (scanned->cells.empty()) return builder.finish();
  for (const FirstRowCell& cell : scanned->cells) {
    CellValue value{cell.kind, cell.text, cell.integer, cell.number, cell.boolean};
    if (cell.shared) value.text = table ? table->at(cell.shared_index) : std::string_view(picks.texts[cell.shared_index]);
    add_cell(builder, cell.col, value);
  }
  // Spans the absolute columns of the whole range, so the row is as wide as read_sheet's range
  // even when the first row holds fewer cells.
  return builder.finish_spanning(scanned->first_col, scanned->last_col);
}

Result<CellRange> XlsxWorkbook::read_sheet(std::string_view name) {
  // The comparison is exact, and the first sheet with a matching name wins.
  for (std::size_t i = 0; i < parts_->sheets.size(); ++i)
    if (parts_->sheets[i].name == name) return read_sheet(i);
  return fail("the workbook has no sheet named \"" + std::string(name) + "\"");
}

}  // namespace velk
