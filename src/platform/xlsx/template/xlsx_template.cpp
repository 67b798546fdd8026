/*
 * Opens an xlsx package as an editable template: every zip entry is read into memory, then the
 * workbook, its worksheets (in workbook order) and its styles part are found through the
 * relationship parts and parsed with pugixml. Opening also gives every row and cell an explicit
 * "r" number, which the cell lookup and insertion code depends on. set_value and set_solid_fill
 * reach a cell through cell_for_edit, which creates it in row and column order and marks its
 * worksheet as changed. The shared State caches parsed documents by part index, records which of
 * them changed, and remembers the fill formats already made. save serializes only the changed
 * documents, rebuilds the whole archive in memory in the original entry order, and hands it to
 * replace_file.
 */
#include "platform/xlsx/template/xlsx_template.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include <pugixml.hpp>

#include "common/file_io.hpp"
#include "common/number_syntax.hpp"
#include "common/unicode_text.hpp"
#include "platform/xlsx/cell_reference.hpp"
#include "platform/xml/xml_stream.hpp"
#include "platform/zip/package_paths.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {
namespace {

// The cap is counted in UTF-8 characters by set_typed_value, not in bytes.
constexpr std::size_t kMaxCellCharacters = 32767;

// Declarations, comments, processing instructions and a whitespace-only text that is an element's
// only child are kept, so a saved part still carries them, for example the blank of `<t
// xml:space="preserve"> </t>`.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_ws_pcdata_single;

// Relationship types are matched by suffix (ends_with), so whatever URI base a type carries, only
// its last segment decides.
constexpr std::string_view kRelWorksheet = "/worksheet";
constexpr std::string_view kRelStyles = "/styles";
constexpr std::string_view kRelOfficeDocument = "/officeDocument";

// ---- elements by local name, under any prefix ("x:row") ---------------------
//
// pugixml does not resolve namespaces; the element's own is looked up here,
// so that elements of other namespaces (extensions, alternate content) that
// share a local name with ours are not taken for ours.

std::string_view local_name(std::string_view name) {
  // "x:row" gives "row"; a name without a colon is returned whole.
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view local_name(const pugi::xml_node& node) { return local_name(node.name()); }

/// The namespace of the element `node`: the declaration of its prefix (or
/// of the default namespace) on it or its nearest ancestor that has one;
/// empty when nothing declares it.
std::string_view namespace_of(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  // For "x:row" the declaration sought is "xmlns:x", for "row" it is "xmlns"; the walk from the
  // node up through its ancestors stops at the first declaration found, which is the one in scope.
  const std::string declaration = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node at = node; at; at = at.parent())
    if (pugi::xml_attribute declared = at.attribute(declaration.c_str())) return declared.value();
  return {};
}

bool is_relationships_namespace(std::string_view uri) { return uri == kRelationshipsNamespace; }

/// Whether `node` is the element `local` of the namespace `ours` accepts
/// (SpreadsheetML unless told otherwise). An element in no namespace is
/// taken as ours, as the reader takes it.
bool is_element(const pugi::xml_node& node, std::string_view local,
                bool (*ours)(std::string_view) = is_spreadsheet_namespace) {
  // A node of another type or another local name fails before any namespace lookup.
  if (node.type() != pugi::node_element || local_name(node) != local) return false;
  const std::string_view uri = namespace_of(node);
  return uri.empty() || ours(uri);
}

template <std::size_t N>
bool is_one_of(const pugi::xml_node& node, const std::array<std::string_view, N>& locals) {
  return std::any_of(locals.begin(), locals.end(), [&](std::string_view local) { return is_element(node, local); });
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view local,
                     bool (*ours)(std::string_view) = is_spreadsheet_namespace) {
  // Answers the first matching child only, or an empty node; pugixml answers empty nodes and
  // attributes for calls on an empty node, which is why chained calls such as child(child(doc,
  // "workbook"), "sheets") need no checks between them.
  for (pugi::xml_node node : parent.children())
    if (is_element(node, local, ours)) return node;
  return {};
}

/// The element name `local` with the prefix that `parent` uses.
std::string element_name(const pugi::xml_node& parent, std::string_view local) {
  const std::string_view name = parent.name();
  const auto colon = name.find(':');
  // A parent named "x:worksheet" gives "x:sheetData" for "sheetData"; an unprefixed parent gives
  // the bare name, so a new element falls in the parent's namespace either way.
  std::string out(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
  return out.append(local);
}

/// The relationship id of an element ("r:id" under whatever prefix).
std::string_view relationship_id(const pugi::xml_node& node) {
  // Takes the first prefixed attribute whose local name is "id", whatever its prefix; an
  // unprefixed "id" is passed over.
  for (pugi::xml_attribute attribute : node.attributes())
    if (std::string_view name = attribute.name(); name.find(':') != std::string_view::npos && local_name(name) == "id")
      return attribute.value();
  return {};
}

template <class Integer>
std::optional<Integer> parse_unsigned(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, trailing characters and values too large for `Integer` all give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// ---- parts and relationships ----------------------------------------------

struct Part {
  // The entry name as the archive stores it.
  std::string name;
  // The inflated bytes, written back unchanged on save unless the part's document is marked as
  // changed.
  std::string bytes;
};

/// "xl/worksheets/sheet1.xml" gives "xl/worksheets/".
struct Relationship {
  std::string id;
  std::string type;
  // The target resolved against the source part's folder into a package part name.
  std::string part;  // resolved
};

}  // namespace

// ---- the open workbook -------------------------------------------------------

struct XlsxTemplate::State {
  // The index into this vector identifies a part everywhere else in State; the order is kept so
  // save writes entries as they were read.
  std::vector<Part> parts;  // in archive order
  /// Parsed XML of the parts that edits may touch, by part index.
  std::map<std::size_t, pugi::xml_document> documents;
  // Only these documents are serialized again on save.
  std::set<std::size_t> changed;
  std::vector<std::size_t> sheets;  // part index of each worksheet, workbook order
  // Empty when the workbook has no styles relationship or its target is not among the parts.
  std::optional<std::size_t> styles;
  /// Cell formats already made by set_solid_fill: (base format, ARGB) -> new.
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> filled_formats;

  std::optional<std::size_t> find_part(std::string_view name) const {
    // An exact match is preferred; only when none exists does a case-blind match count, so
    // "xl/Workbook.xml" finds "xl/workbook.xml" only when the latter is the single name of that
    // spelling.
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].name == name) return i;
    // Package part names compare without letter case.
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].name.size() == name.size() &&
          std::equal(name.begin(), name.end(), parts[i].name.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                 std::tolower(static_cast<unsigned char>(b)); }))
        return i;
    return std::nullopt;
  }

  // Parses the part at most once and answers the cached document on later calls; load_buffer
  // copies the bytes, so the document does not depend on part.bytes afterwards.
  Result<pugi::xml_document*> parse(std::size_t index) {
    auto found = documents.find(index);
    if (found != documents.end()) return &found->second;
    pugi::xml_document& document = documents[index];
    const Part& part = parts[index];
    const pugi::xml_parse_result parsed = document.load_buffer(part.bytes.data(), part.bytes.size(), kParseFlags);
    if (!parsed) return fail("the part " + part.name + " is not well-formed XML: " + parsed.description());
    return &document;
  }

  /// The relationships of `part`; none when it has no relationships part.
  Result<std::vector<Relationship>> relationships(std::string_view part) {
    // The relationships part name comes from relationships_part_of; the root relationships of the
    // package are asked for with an empty part name.
    std::vector<Relationship> out;
    const auto index = find_part(relationships_part_of(part));
    if (!index) return out;
    auto document = parse(*index);
    if (!document) return std::move(document).take_error();
    const std::string folder = part_folder(part);
    // A relationships part without a matching root element yields an empty list rather than an
    // error.
    for (pugi::xml_node node : child(**document, "Relationships", is_relationships_namespace).children()) {
      if (!is_element(node, "Relationship", is_relationships_namespace)) continue;
      // External targets are not package parts and are left out, as are targets that resolve to no
      // part name.
      if (std::string_view(node.attribute("TargetMode").value()) == "External") continue;
      auto target = resolve_relationship_target(folder, node.attribute("Target").value());
      if (!target) continue;
      out.push_back({node.attribute("Id").value(), node.attribute("Type").value(), std::move(*target)});
    }
    return out;
  }
};

namespace {

// ---- worksheet structure -------------------------------------------------------

/// Gives every row and cell of `sheet_data` its explicit number ("r") and
/// checks that rows and cells ascend within the sheet's limits, so that
/// inserting a row or cell cannot renumber the ones after it.
Result<void> number_rows_and_cells(pugi::xml_node sheet_data, const std::string& part) {
  // Rows without "r" take the number after the previous row. Example: rows r="3", none, r="7"
  // become 3, 4 (written), 7; a row r="5" after row 7 fails as out of order.
  std::uint64_t previous_row = 0;
  for (pugi::xml_node row : sheet_data.children()) {
    if (!is_element(row, "row")) continue;
    pugi::xml_attribute r = row.attribute("r");
    std::uint64_t number = previous_row + 1;
    if (r) {
      auto parsed = parse_unsigned<std::uint64_t>(r.value());
      if (!parsed) return fail("worksheet " + part + ": invalid row number \"" + std::string(r.value()) + "\"");
      number = *parsed;
    }
    if (number <= previous_row || number > kSheetRows)
      return fail("worksheet " + part + ": row " + std::to_string(number) + " is out of order or out of range");
    // "r" is added only when absent, so existing attribute text stays as it was.
    if (!r) row.append_attribute("r") = static_cast<unsigned long long>(number);
    previous_row = number;

    std::uint32_t previous_column = 0;
    for (pugi::xml_node cell : row.children()) {
      if (!is_element(cell, "c")) continue;
      pugi::xml_attribute cr = cell.attribute("r");
      // A cell without "r" is taken as the next column of its row: after r="B4", an unnumbered
      // cell becomes C4.
      CellReference reference{previous_column + 1, static_cast<std::uint32_t>(number)};
      if (cr) {
        auto parsed = parse_cell_reference(cr.value());
        // A cell reference must name the row it stands in, so "C5" inside row 4 fails.
        if (!parsed || parsed->row != number)
          return fail("worksheet " + part + ": invalid cell reference \"" + std::string(cr.value()) + "\"");
        reference = *parsed;
      }
      if (reference.column <= previous_column || reference.column > kSheetColumns)
        return fail("worksheet " + part + ": cells of row " + std::to_string(number) +
                    " are out of order or out of range");
      if (!cr) cell.append_attribute("r") = format_cell_reference(reference).c_str();
      previous_column = reference.column;
    }
  }
  return {};
}

/// The elements that precede sheetData in a worksheet.
constexpr std::array<std::string_view, 5> kBeforeSheetData = {"sheetPr", "dimension", "sheetViews",
                                                              "sheetFormatPr", "cols"};

// When sheetData is absent and `create` is set, the new element goes after the last of
// kBeforeSheetData present, or first, keeping the schema's element order; without `create` an
// empty node is answered, and number_rows_and_cells then finds no rows.
pugi::xml_node sheet_data_of(pugi::xml_node worksheet, bool create) {
  if (pugi::xml_node found = child(worksheet, "sheetData"); found || !create) return found;
  pugi::xml_node after;
  for (pugi::xml_node node : worksheet.children())
    if (is_one_of(node, kBeforeSheetData)) after = node;
  const std::string name = element_name(worksheet, "sheetData");
  return after ? worksheet.insert_child_after(name.c_str(), after) : worksheet.prepend_child(name.c_str());
}

/// The style a new cell takes: the row's when the row has a custom format,
/// else its column's, else none.
std::uint32_t inherited_style(pugi::xml_node worksheet, pugi::xml_node row, std::uint32_t column) {
  // The row's "s" counts only when customFormat is "1" or "true"; otherwise the first "col" whose
  // min..max covers the column gives its "style", where a missing attribute reads as 0.
  const std::string_view custom = row.attribute("customFormat").value();
  if ((custom == "1" || custom == "true") && row.attribute("s")) return row.attribute("s").as_uint();
  for (pugi::xml_node col : child(worksheet, "cols").children()) {
    if (!is_element(col, "col")) continue;
    if (col.attribute("min").as_uint() <= column && column <= col.attribute("max").as_uint())
      return col.attribute("style").as_uint();
  }
  return 0;
}

/// Widens a row's "spans" hint ("1:8") to cover `column`; a hint of several
/// ranges is dropped, since it is only a hint.
void cover_in_spans(pugi::xml_node row, std::uint32_t column) {
  // Example: "1:8" widened for column 10 becomes "1:10"; "1:4 6:8" fails to parse its last number
  // ("4 6:8") and the attribute is removed.
  pugi::xml_attribute spans = row.attribute("spans");
  if (!spans) return;
  const std::string_view text = spans.value();
  const auto colon = text.find(':');
  auto first = colon == std::string_view::npos ? std::nullopt : parse_unsigned<std::uint32_t>(text.substr(0, colon));
  auto last = colon == std::string_view::npos ? std::nullopt : parse_unsigned<std::uint32_t>(text.substr(colon + 1));
  if (!first || !last) {
    row.remove_attribute(spans);
    return;
  }
  spans = (std::to_string(std::min(*first, column)) + ":" + std::to_string(std::max(*last, column))).c_str();
}

/// Widens the sheet's dimension ("A1:H105") to cover `cell`.
void cover_in_dimension(pugi::xml_node worksheet, CellReference cell) {
  // A single reference such as "A1" serves as both corners. Example: "A1:H105" widened for J200
  // becomes "A1:J200"; a missing or unparsable dimension is left as it is.
  pugi::xml_attribute ref = child(worksheet, "dimension").attribute("ref");
  if (!ref) return;
  const std::string_view text = ref.value();
  const auto colon = text.find(':');
  auto first = parse_cell_reference(text.substr(0, colon));
  auto last = colon == std::string_view::npos ? first : parse_cell_reference(text.substr(colon + 1));
  if (!first || !last) return;
  const CellReference top{std::min(first->column, cell.column), std::min(first->row, cell.row)};
  const CellReference bottom{std::max(last->column, cell.column), std::max(last->row, cell.row)};
  ref = (format_cell_reference(top) + ":" + format_cell_reference(bottom)).c_str();
}

/// The cell at `at`, created (with the rows and cells around it kept in
/// order) when the sheet has none there. Rows and cells carry explicit
/// numbers (number_rows_and_cells).
pugi::xml_node get_or_create_cell(pugi::xml_node worksheet, CellReference at) {
  // Relies on rows and cells carrying ascending explicit numbers: the row search stops at the
  // first row numbered at or past the target, and a new row goes before it.
  pugi::xml_node sheet_data = sheet_data_of(worksheet, true);
  pugi::xml_node row;
  pugi::xml_node next_row;
  for (pugi::xml_node node : sheet_data.children()) {
    if (!is_element(node, "row")) continue;
    const std::uint32_t number = node.attribute("r").as_uint();
    if (number == at.row) row = node;
    if (number >= at.row) {
      if (number > at.row) next_row = node;
      break;
    }
  }
  if (!row) {
    const std::string name = element_name(sheet_data, "row");
    row = next_row ? sheet_data.insert_child_before(name.c_str(), next_row) : sheet_data.append_child(name.c_str());
    // A created row carries only its number; spans and other attributes are not made up.
    row.append_attribute("r") = at.row;
  }

  pugi::xml_node next_cell;
  for (pugi::xml_node node : row.children()) {
    if (!is_element(node, "c")) continue;
    // The dereference relies on every cell carrying a valid "r", which number_rows_and_cells
    // ensured at open and this function ensures for each cell it adds.
    const std::uint32_t column = parse_cell_reference(node.attribute("r").value())->column;
    if (column == at.column) return node;
    if (column > at.column) {
      next_cell = node;
      break;
    }
  }
  const std::string name = element_name(row, "c");
  pugi::xml_node cell = next_cell ? row.insert_child_before(name.c_str(), next_cell) : row.append_child(name.c_str());
  cell.append_attribute("r") = format_cell_reference(at).c_str();
  // Only a newly made cell takes an inherited style; an existing cell keeps its own "s".
  if (const std::uint32_t style = inherited_style(worksheet, row, at.column); style != 0)
    cell.append_attribute("s") = style;
  // The spans and dimension hints are widened only when a cell is added, since an existing cell
  // already lies within them.
  cover_in_spans(row, at.column);
  cover_in_dimension(worksheet, at);
  return cell;
}

// ---- cell values -----------------------------------------------------------------

constexpr std::array<std::string_view, 7> kErrorLiterals = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                            "#NAME?", "#NUM!",   "#N/A"};

// Only `text` is upper-cased before the comparison, so `upper` must already be in capitals.
bool equals_ignoring_case(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() &&
         std::equal(text.begin(), text.end(), upper.begin(),
                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

/// A text as a cell's XML holds it: characters that XML 1.0 cannot carry,
/// and CR (which XML readers turn into LF), as "_xHHHH_", and a literal
/// "_xHHHH_" with its underscore escaped so that it reads back as itself.
std::string escape_cell_text(std::string_view text) {
  // Writes `value` as four upper-case hex digits: CR (0x0D) becomes "_x000D_".
  auto hex4 = [](unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
    return out + "_";
  };
  // `i` is at an underscore; a match needs seven characters "_xHHHH_" with hex digits in either
  // case.
  auto looks_escaped = [&](std::size_t i) {
    if (text.size() - i < 7 || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2, text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Tab and LF pass through; other control bytes, CR and DEL are escaped. Bytes from 0x80 up
    // pass unchanged as UTF-8. A literal "_x0041_" becomes "_x005F_x0041_", which a reader decodes
    // back to "_x0041_".
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      out += hex4(c);
    } else if (c == '_' && looks_escaped(i)) {
      out += hex4('_');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void clear_value(pugi::xml_node cell) {
  // Removes the type and any value, formula or inline text, but keeps the cell's style and other
  // children.
  cell.remove_attribute("t");
  for (pugi::xml_node node = cell.first_child(); node;) {
    pugi::xml_node next = node.next_sibling();
    if (is_element(node, "v") || is_element(node, "f") || is_element(node, "is")) cell.remove_child(node);
    node = next;
  }
}

void write_value(pugi::xml_node cell, const char* type, std::string_view value) {
  if (type != nullptr) cell.append_attribute("t") = type;
  const std::string name = element_name(cell, "v");
  cell.append_child(name.c_str()).append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
}

std::string number_text(double value) {
  std::array<char, 32> buffer{};
  // Shortest text that reads back as the same double; 32 chars hold any such form.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

// The checks run in order: length, then a cleared value, then number, boolean, error literal, and
// inline text last. An empty text leaves the cell without a value but keeps its style. "true" in
// any case becomes t="b" with "1"; error literals must match exactly in case.
Result<void> set_typed_value(pugi::xml_node cell, std::string_view text) {
  if (utf8_character_count(text) > kMaxCellCharacters)
    return fail("a cell text may hold at most 32,767 characters");
  clear_value(cell);
  if (text.empty()) return {};
  // A number that parses but is not finite falls through and ends up stored as text.
  if (auto number = parse_number(text); number && std::isfinite(*number)) {
    write_value(cell, nullptr, number_text(*number));
  } else if (equals_ignoring_case(text, "TRUE") || equals_ignoring_case(text, "FALSE")) {
    write_value(cell, "b", equals_ignoring_case(text, "TRUE") ? "1" : "0");
  } else if (std::find(kErrorLiterals.begin(), kErrorLiterals.end(), text) != kErrorLiterals.end()) {
    write_value(cell, "e", text);
  } else {
    // An inline text leaves the shared-string table untouched.
    cell.append_attribute("t") = "inlineStr";
    pugi::xml_node inline_text = cell.append_child(element_name(cell, "is").c_str());
    pugi::xml_node t = inline_text.append_child(element_name(cell, "t").c_str());
    // xml:space="preserve" keeps leading and trailing blanks of the text when it is read back.
    t.append_attribute("xml:space") = "preserve";
    t.append_child(pugi::node_pcdata).set_value(escape_cell_text(text).c_str());
  }
  return {};
}

// ---- styles ------------------------------------------------------------------------

std::size_t element_count(pugi::xml_node parent, std::string_view local) {
  std::size_t count = 0;
  for (pugi::xml_node node : parent.children())
    count += is_element(node, local);
  return count;
}

pugi::xml_node nth_element(pugi::xml_node parent, std::string_view local, std::size_t n) {
  for (pugi::xml_node node : parent.children()) {
    if (!is_element(node, local)) continue;
    // `n` is zero-based and counts only matching elements, so comments or elements of other
    // namespaces between them do not shift the index.
    if (n-- == 0) return node;
  }
  return {};
}

// The count is recomputed from the children after each append, not incremented, so a stale count
// in the template is corrected.
void set_count(pugi::xml_node list, std::string_view item) {
  pugi::xml_attribute count = list.attribute("count");
  if (!count) count = list.append_attribute("count");
  count = static_cast<unsigned long long>(element_count(list, item));
}

/// The elements that precede fills in a style sheet.
constexpr std::array<std::string_view, 2> kBeforeFills = {"numFmts", "fonts"};

// A new fills element goes after numFmts or fonts when present, else first, keeping the style
// sheet's element order.
pugi::xml_node fills_of(pugi::xml_node style_sheet) {
  if (pugi::xml_node found = child(style_sheet, "fills")) return found;
  pugi::xml_node after;
  for (pugi::xml_node node : style_sheet.children())
    if (is_one_of(node, kBeforeFills)) after = node;
  const std::string name = element_name(style_sheet, "fills");
  return after ? style_sheet.insert_child_after(name.c_str(), after) : style_sheet.prepend_child(name.c_str());
}

/// Appends a solid fill of `argb` and answers its index.
std::size_t add_solid_fill(pugi::xml_node style_sheet, const std::string& argb) {
  // The count taken before appending is the new fill's zero-based index.
  pugi::xml_node fills = fills_of(style_sheet);
  const std::size_t index = element_count(fills, "fill");
  pugi::xml_node pattern = fills.append_child(element_name(fills, "fill").c_str())
                               .append_child(element_name(fills, "patternFill").c_str());
  pattern.append_attribute("patternType") = "solid";
  pattern.append_child(element_name(fills, "fgColor").c_str()).append_attribute("rgb") = argb.c_str();
  pattern.append_child(element_name(fills, "bgColor").c_str()).append_attribute("indexed") = 64;
  set_count(fills, "fill");
  return index;
}

// Either letter case is accepted; callers upper-case the text so that "ff0000ff" and "FF0000FF"
// share one cell format.
bool is_argb(std::string_view text) {
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// ---- reading the archive ---------------------------------------------------------

constexpr std::uint64_t kMaxEntries = 10000;

// Rejects more than kMaxEntries entries, empty or repeated entry names, parts over the per-part
// inflate limit, and a running total over max_total_bytes, which is checked after every chunk so
// reading stops as soon as it is crossed.
Result<std::vector<Part>> read_all_parts(const ZipArchive& zip, const XlsxTemplateLimits& limits) {
  const std::uint64_t count = zip.entry_count();
  if (count > kMaxEntries) return fail("the workbook holds more than " + std::to_string(kMaxEntries) + " parts");
  std::vector<Part> parts;
  std::unordered_set<std::string> names;
  std::uint64_t total = 0;
  const InflateLimits inflate{limits.max_part_bytes};
  std::array<char, 64 * 1024> buffer{};
  for (std::uint64_t index = 0; index < count; ++index) {
    Part part{zip.entry_name(index), {}};
    if (part.name.empty() || !names.insert(part.name).second)
      return fail("damaged zip archive: entry " + std::to_string(index) + " has no name or a repeated one");
    auto reader = zip.open_entry(index, inflate);
    if (!reader) return std::move(reader).take_error();
    for (;;) {
      auto got = reader->read(buffer.data(), buffer.size());
      if (!got) return std::move(got).take_error();
      if (*got == 0) break;
      total += *got;
      if (total > limits.max_total_bytes)
        return fail("the workbook inflates beyond the limit of " + std::to_string(limits.max_total_bytes) + " bytes");
      part.bytes.append(buffer.data(), *got);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

/// The workbook part named by the package's root relationships.
Result<std::string> workbook_part(XlsxTemplate::State& state) {
  // The first officeDocument relationship of the package root wins; without one, the part named
  // "xl/workbook.xml" is used when present.
  auto root = state.relationships("");
  if (!root) return std::move(root).take_error();
  for (const auto& relationship : *root)
    if (relationship.type.ends_with(kRelOfficeDocument)) return relationship.part;
  if (state.find_part("xl/workbook.xml")) return std::string("xl/workbook.xml");
  return fail("the workbook part is missing (not an xlsx workbook)");
}

Result<void> locate_sheets_and_styles(XlsxTemplate::State& state) {
  auto workbook_name = workbook_part(state);
  if (!workbook_name) return std::move(workbook_name).take_error();
  const auto workbook_index = state.find_part(*workbook_name);
  if (!workbook_index) return fail("the workbook part " + *workbook_name + " is missing");
  auto workbook = state.parse(*workbook_index);
  if (!workbook) return std::move(workbook).take_error();
  auto relationships = state.relationships(state.parts[*workbook_index].name);
  if (!relationships) return std::move(relationships).take_error();

  // Only sheets whose relationship ends in "/worksheet" are kept, so a sheet index passed to the
  // edit methods counts worksheets in workbook order and skips other sheet kinds.
  for (pugi::xml_node sheet : child(child(**workbook, "workbook"), "sheets").children()) {
    if (!is_element(sheet, "sheet")) continue;
    const std::string_view id = relationship_id(sheet);
    for (const auto& relationship : *relationships) {
      if (relationship.id != id || !relationship.type.ends_with(kRelWorksheet)) continue;
      const auto index = state.find_part(relationship.part);
      // A worksheet relationship whose target is not among the parts fails the open.
      if (!index) return fail("the worksheet part " + relationship.part + " is missing");
      state.sheets.push_back(*index);
    }
  }
  // When several styles relationships exist, the last one wins.
  for (const auto& relationship : *relationships) {
    if (!relationship.type.ends_with(kRelStyles)) continue;
    state.styles = state.find_part(relationship.part);
  }
  // Parse what edits may touch now, so that a damaged part fails the open.
  for (std::size_t index : state.sheets) {
    auto document = state.parse(index);
    if (!document) return std::move(document).take_error();
    pugi::xml_node worksheet = child(**document, "worksheet");
    if (!worksheet) return fail("the part " + state.parts[index].name + " is not a worksheet");
    // The numbers added here reach the file only for worksheets later marked as changed; unedited
    // worksheets are saved with their original bytes.
    VELK_TRY(number_rows_and_cells(sheet_data_of(worksheet, false), state.parts[index].name));
  }
  if (state.styles) {
    auto document = state.parse(*state.styles);
    if (!document) return std::move(document).take_error();
  }
  return {};
}

// Collects pugixml's serialized output into one string.
struct StringWriter : pugi::xml_writer {
  std::string bytes;
  void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

/// A zip archive built in memory from `parts`, in their order.
Result<std::string> build_archive(const std::vector<std::pair<const std::string*, const std::string*>>& parts) {
  // zip_source_keep adds a reference so the in-memory target survives zip_close and can be read
  // back afterwards. The buffer sources do not own the bytes, which point into State or into
  // save's map and stay alive until zip_close returns.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target == nullptr) return fail(std::string("cannot build the archive: ") + zip_error_strerror(&error));
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  // Every failure path releases the archive (when open), the kept target and the error, in that
  // order.
  auto failure = [&](std::string what) {
    if (archive != nullptr) zip_discard(archive);
    zip_source_free(target);
    zip_error_fini(&error);
    return fail("cannot build the archive: " + what);
  };
  if (archive == nullptr) return failure(zip_error_strerror(&error));
  for (const auto& [name, bytes] : parts) {
    // Names ending in '/' are added as directory entries, so directory entries read at open come
    // back as directories.
    if (name->ends_with('/')) {
      if (zip_dir_add(archive, name->c_str(), ZIP_FL_ENC_UTF_8) < 0) return failure(zip_strerror(archive));
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
    if (source == nullptr) return failure(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name->c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return failure(zip_strerror(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(archive) != 0) return failure(zip_strerror(archive));
  // zip_close has freed the archive, so failure must not discard it again.
  archive = nullptr;

  std::string out;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The stat gives the size of the finished archive; the whole of it is read in one call and a
  // short read fails.
  if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) return failure("cannot read it back");
  out.resize(stat.size);
  const zip_int64_t got = zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  if (got < 0 || static_cast<std::size_t>(got) != out.size()) return fail("cannot build the archive: short read");
  return out;
}

}  // namespace

// ---- XlsxTemplate ----------------------------------------------------------------

XlsxTemplate::XlsxTemplate(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as std::unique_ptr<State> needs for its destructor
// and move assignment.
XlsxTemplate::XlsxTemplate(XlsxTemplate&&) noexcept = default;
XlsxTemplate& XlsxTemplate::operator=(XlsxTemplate&&) noexcept = default;
XlsxTemplate::~XlsxTemplate() = default;

// Any failure, while reading the parts or locating and parsing the worksheets and styles, returns
// the error and yields no template.
Result<XlsxTemplate> XlsxTemplate::open(const std::filesystem::path& path, const XlsxTemplateLimits& limits) {
  auto zip = ZipArchive::open_file(path);
  if (!zip) return std::move(zip).take_error();
  auto parts = read_all_parts(*zip, limits);
  if (!parts) return std::move(parts).take_error();
  auto state = std::make_unique<State>();
  state->parts = std::move(*parts);
  VELK_TRY(locate_sheets_and_styles(*state));
  return XlsxTemplate(std::move(state));
}

std::size_t XlsxTemplate::sheet_count() const { return state_->sheets.size(); }

namespace {

/// The cell at `reference` of worksheet `sheet`, made when missing; its
/// worksheet counts as changed from now on.
Result<pugi::xml_node> cell_for_edit(XlsxTemplate::State& state, std::size_t sheet, std::string_view reference) {
  // `sheet` is zero-based; the error names it one-based.
  if (sheet >= state.sheets.size()) return fail("the workbook has no worksheet " + std::to_string(sheet + 1));
  const auto at = parse_cell_reference(reference);
  if (!at) return fail("invalid cell reference \"" + std::string(reference) + "\"");
  const std::size_t part = state.sheets[sheet];
  // The worksheet is marked before the edit is made, so an edit that fails later still leaves it
  // marked and any cell it created in place.
  state.changed.insert(part);
  // documents.at cannot miss here: every worksheet was parsed at open.
  return get_or_create_cell(child(state.documents.at(part), "worksheet"), *at);
}

}  // namespace

Result<void> XlsxTemplate::set_value(std::size_t sheet, std::string_view reference, std::string_view text) {
  auto found = cell_for_edit(*state_, sheet, reference);
  if (!found) return std::move(found).take_error();
  return set_typed_value(*found, text);
}

// Checks run before any cell is made: a bad colour or a workbook without styles changes nothing.
Result<void> XlsxTemplate::set_solid_fill(std::size_t sheet, std::string_view reference, std::string_view argb) {
  if (!is_argb(argb)) return fail("invalid ARGB colour \"" + std::string(argb) + "\"");
  if (!state_->styles) return fail("the workbook has no styles part");
  auto found = cell_for_edit(*state_, sheet, reference);
  if (!found) return std::move(found).take_error();
  pugi::xml_node style_sheet = child(state_->documents.at(*state_->styles), "styleSheet");
  pugi::xml_node cell_formats = child(style_sheet, "cellXfs");
  // A cell without "s" uses format 0, which must exist in cellXfs like any other base.
  const std::uint32_t base = found->attribute("s").as_uint();
  pugi::xml_node base_format = nth_element(cell_formats, "xf", base);
  if (!base_format) return fail("the cell style " + std::to_string(base) + " of " + std::string(reference) + " does not exist");

  // One new format per base format and colour: two cells with s="2" and "ff0000ff" and "FF0000FF"
  // share the format made for the first.
  const auto key = std::make_pair(base, upper(argb));
  auto made = state_->filled_formats.find(key);
  if (made == state_->filled_formats.end()) {
    const std::size_t fill = add_solid_fill(style_sheet, key.second);
    pugi::xml_node format = cell_formats.append_copy(base_format);
    // Missing attributes are appended first, so the assignments below set existing ones in place
    // and add only what the copy lacks.
    for (const char* name : {"fillId", "applyFill"})
      if (!format.attribute(name)) format.append_attribute(name);
    format.attribute("fillId") = static_cast<unsigned long long>(fill);
    format.attribute("applyFill") = 1;
    set_count(cell_formats, "xf");
    // The copy was appended last, so its index is the new count minus one.
    made = state_->filled_formats.emplace(key, static_cast<std::uint32_t>(element_count(cell_formats, "xf") - 1)).first;
    state_->changed.insert(*state_->styles);
  }
  pugi::xml_attribute style = found->attribute("s");
  if (!style) style = found->append_attribute("s");
  style = made->second;
  return {};
}

// Changed documents are written without indentation in UTF-8; every other part keeps its original
// bytes, and all parts keep their archive order.
Result<void> XlsxTemplate::save(const std::filesystem::path& path) const {
  std::map<std::size_t, std::string> rewritten;
  for (std::size_t index : state_->changed) {
    StringWriter writer;
    state_->documents.at(index).save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    rewritten[index] = std::move(writer.bytes);
  }
  std::vector<std::pair<const std::string*, const std::string*>> parts;
  for (std::size_t index = 0; index < state_->parts.size(); ++index) {
    const auto found = rewritten.find(index);
    parts.emplace_back(&state_->parts[index].name,
                       found != rewritten.end() ? &found->second : &state_->parts[index].bytes);
  }
  auto archive = build_archive(parts);
  if (!archive) return std::move(archive).take_error();
  return replace_file(path, *archive);
}

}  // namespace velk
