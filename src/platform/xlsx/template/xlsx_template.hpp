// XlsxTemplate: fills a copy of an xlsx template (libzip + pugixml).
//
// The whole workbook is read into memory; only the parts that are changed
// (a worksheet, the styles) are parsed and written anew. Every other part is
// saved with exactly the bytes it had, so headings, merged cells, images and
// print settings of the template survive untouched.
//
// Cells are addressed by A1 reference on a worksheet given by its position in
// the workbook. Getting a cell that the sheet lacks creates it, keeping rows
// and cells in the order the file format requires.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace velk {

/// Bounds that keep a hostile template from costing unbounded memory (the
/// parsed XML of a part takes several times its size). A real template is a
/// few kilobytes.
struct XlsxTemplateLimits {
  std::uint64_t max_part_bytes = std::uint64_t{16} << 20;  ///< one inflated part
  std::uint64_t max_total_bytes = std::uint64_t{64} << 20; ///< all parts together
};

class XlsxTemplate {
 public:
  /// Opens the workbook at `path` and reads all its parts; the worksheets and
  /// the styles are parsed at once, so a damaged template fails here. Errors
  /// name what failed: the system's text for a missing file, "not an xlsx
  /// workbook", a part held twice, a missing workbook part, a part that
  /// inflates beyond the limits, XML that is not well-formed, rows or cells
  /// out of order or beyond the sheet's limits.
  static Result<XlsxTemplate> open(const std::filesystem::path& path, const XlsxTemplateLimits& limits = {});

  XlsxTemplate(XlsxTemplate&&) noexcept;
  XlsxTemplate& operator=(XlsxTemplate&&) noexcept;
  ~XlsxTemplate();

  /// Number of worksheets, in workbook order.
  std::size_t sheet_count() const;

  /// Sets the cell at `reference` ("D4") of sheet `sheet` from a text: the
  /// empty text empties the cell; a decimal number gives a number cell;
  /// TRUE/FALSE in any letter case a boolean cell; a spreadsheet error
  /// literal ("#N/A", "#DIV/0!", ...) an error cell; anything else a text
  /// cell. The cell keeps its style. Fails for a reference outside A1:XFD1048576.
  Result<void> set_value(std::size_t sheet, std::string_view reference, std::string_view text);

  /// Gives the cell at `reference` a solid fill with foreground colour `argb`
  /// ("FFF9A1A7"), keeping the font, borders and number format of its style.
  Result<void> set_solid_fill(std::size_t sheet, std::string_view reference, std::string_view argb);

  /// Writes the workbook to `path`, replacing an existing file only once the
  /// new one is complete (a temporary file beside it, then a rename). Parts
  /// that no edit touched keep exactly their bytes; text cells are written
  /// inline, so the shared-string table is one of them. Error: the system's
  /// text when the file cannot be written.
  Result<void> save(const std::filesystem::path& path) const;

  struct State;

 private:
  explicit XlsxTemplate(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velk
