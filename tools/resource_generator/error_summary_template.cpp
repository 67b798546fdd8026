/*
 * Builds the error-summary template workbook from a JSON layout. It parses the layout, creates the
 * workbook under a WorkbookGuard and makes the four named formats. It then applies, in order,
 * column widths, optional row heights, styled blank ranges, per-row merges and the heading texts.
 * A missing key or a wrongly typed value anywhere in the layout is rethrown as SourceError naming
 * the layout file, while libxlsxwriter errors go through check. The file is saved only when every
 * step succeeds; otherwise the guard's destructor closes it and removes it.
 */
#include "error_summary_template.hpp"

#include <xlsxwriter.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tsv.hpp"
#include "xlsx_check.hpp"

namespace velk::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "value" and "entry" share the bordered base (thin border, vertical centring, wrapped text), and
// "entry" adds left alignment; "heading" adds bold, a fill and centring. The formats belong to the
// workbook, so these pointers are only usable while it is open.
std::map<std::string, lxw_format*> make_styles(lxw_workbook* workbook) {
  auto bordered = [workbook] {
    lxw_format* format = workbook_add_format(workbook);
    format_set_border(format, LXW_BORDER_THIN);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(format);
    return format;
  };
  lxw_format* title = workbook_add_format(workbook);
  format_set_bold(title);
  format_set_font_size(title, 14);
  format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);

  lxw_format* heading = bordered();
  format_set_bold(heading);
  format_set_bg_color(heading, 0xD9E1F2);
  format_set_align(heading, LXW_ALIGN_CENTER);

  lxw_format* value = bordered();
  lxw_format* entry = bordered();
  format_set_align(entry, LXW_ALIGN_LEFT);
  return {{"title", title}, {"heading", heading}, {"value", value}, {"entry", entry}};
}

// An item with no "style" key, or an empty one, gets nullptr, the writer's default format. A name
// other than the four from make_styles throws, so a misspelt style fails the build.
lxw_format* style_named(const std::map<std::string, lxw_format*>& styles, const json& item) {
  const std::string name = item.value("style", "");
  if (name.empty()) return nullptr;
  const auto found = styles.find(name);
  if (found == styles.end()) throw SourceError("unknown style \"" + name + "\"");
  return found->second;
}

// "B:C" with rows "5:105" merges B5:C5, B6:C6 and so on.
void merge_per_row(lxw_worksheet* sheet, const json& merge, lxw_format* format) {
  const std::string columns = merge.at("cols");
  const std::string rows = merge.at("rows");
  // lxw_name_to_col reads the first column of "B:C" and lxw_name_to_col_2 the second, both
  // 0-based: B gives 1, C gives 2.
  const lxw_col_t first_col = lxw_name_to_col(columns.c_str());
  const lxw_col_t last_col = lxw_name_to_col_2(columns.c_str());
  // Layout rows are 1-based: "5:105" gives first_row 4 and last_row 104. A non-numeric row throws
  // std::invalid_argument, which is not a json::exception and so reaches the caller without the
  // layout path.
  const lxw_row_t first_row = static_cast<lxw_row_t>(std::stoul(rows.substr(0, rows.find(':'))) - 1);
  const lxw_row_t last_row = static_cast<lxw_row_t>(std::stoul(rows.substr(rows.find(':') + 1)) - 1);
  // Each row gets its own merged range rather than one block, so B5:C5 and B6:C6 stay separate
  // cells.
  for (lxw_row_t row = first_row; row <= last_row; ++row) {
    check(worksheet_merge_range(sheet, row, first_col, row, last_col, "", format),
          "merge " + columns + " in row " + std::to_string(row + 1));
  }
}

}  // namespace

void build_error_summary_template(const fs::path& out, const fs::path& layout_path) {
  json layout;
  try {
    // A parse error is rethrown with the layout path so the message names the file.
    layout = json::parse(read_text(layout_path));
  } catch (const json::exception& error) {
    throw SourceError(layout_path.string() + ": " + error.what());
  }
  lxw_workbook* workbook = workbook_new(out.c_str());
  if (workbook == nullptr) throw SourceError(out.string() + ": cannot create workbook");
  // From here, an exception leaves no file at `out`: the guard's destructor closes and removes it.
  WorkbookGuard guard(workbook, out);
  try {
    const auto styles = make_styles(workbook);
    const std::string sheet_name = layout.at("sheet");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheet_name.c_str());
    for (const json& column : layout.at("columns")) {
      const std::string name = column.at("col");
      const lxw_col_t col = lxw_name_to_col(name.c_str());
      check(worksheet_set_column(sheet, col, col, column.at("width").get<double>(), nullptr),
            "width of " + name);
    }
    // "rows" is optional, and without it no row height is set. Its row numbers are 1-based like
    // the merges'.
    for (const json& row : layout.value("rows", json::array())) {
      check(worksheet_set_row(sheet, row.at("row").get<lxw_row_t>() - 1,
                              row.at("height").get<double>(), nullptr),
            "row height");
    }
    // A range is filled with blank cells carrying its format, so borders and fills show before
    // anything is typed. The merges and texts below write some of the same cells afterwards.
    for (const json& range : layout.at("ranges")) {
      const std::string ref = range.at("range");
      lxw_format* format = style_named(styles, range);
      // The bounds are read from the range on every pass: "A5:D105" runs rows 4 to 104 and columns
      // 0 to 3.
      for (lxw_row_t row = lxw_name_to_row(ref.c_str()); row <= lxw_name_to_row_2(ref.c_str());
           ++row) {
        for (lxw_col_t col = lxw_name_to_col(ref.c_str()); col <= lxw_name_to_col_2(ref.c_str());
             ++col) {
          check(worksheet_write_blank(sheet, row, col, format), "range " + ref);
        }
      }
    }
    for (const json& merge : layout.at("merges")) merge_per_row(sheet, merge, style_named(styles, merge));
    for (const json& cell : layout.at("cells")) {
      const std::string ref = cell.at("ref");
      const std::string text = cell.at("text");
      check(worksheet_write_string(sheet, lxw_name_to_row(ref.c_str()), lxw_name_to_col(ref.c_str()),
                                   text.c_str(), style_named(styles, cell)),
            "cell " + ref);
    }
  } catch (const json::exception& error) {
    throw SourceError(layout_path.string() + ": " + error.what());
  }
  // Saves the file; a failure while saving throws SourceError naming `out`.
  guard.close();
}

}  // namespace velk::tools
