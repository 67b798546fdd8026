// XlsxWorkbook: our reader of xlsx workbooks. The package is read with
// libzip (platform/zip) and its parts are streamed through our own XML
// tokenizer (platform/xml), which hands a part declared in another encoding
// than UTF-8 to expat.
//
// It answers the sheet names in workbook order and the CellRange of a sheet:
// shared, inline and formula-result texts as stored (rich-text runs joined,
// phonetic runs left out, "_xHHHH_" escapes kept for the reader of the text
// to decode; an empty text is no value), numbers (integers kept apart from
// other numbers), booleans, error literals, date-times (numbers whose cell
// style has a date or time format, built-in or custom, given in the 1900
// date system also for 1904 workbooks, where only what names a day moves:
// durations and times of day below 1 do not) and ISO dates held as text
// (t="d"). Cell references are read in either letter case.
// Cell references and row numbers may be absent (cells then follow one
// another) and rows may be sparse or out of order.
//
// Error texts are the reader's own wording; callers put them after their
// prefix ("Failed to open Excel file: {}", "Failed to read worksheet: {}").
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/grid/cell_range.hpp"
#include "platform/xlsx/reader/xlsx_options.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

class XlsxWorkbook {
 public:
  /// Opens the workbook file at `path`. Fails when the file cannot be read,
  /// is no zip archive, holds a part twice or lacks its workbook part.
  static Result<XlsxWorkbook> open(const std::filesystem::path& path, const XlsxLimits& limits = {},
                                   const XlsxParallelRead& parallel = {});
  /// Opens a workbook held in memory.
  static Result<XlsxWorkbook> open_bytes(std::string bytes, const XlsxLimits& limits = {},
                                         const XlsxParallelRead& parallel = {});

  XlsxWorkbook(XlsxWorkbook&&) noexcept;
  XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
  ~XlsxWorkbook();

  /// The sheet names in workbook order.
  const std::vector<std::string>& sheet_names() const;

  /// How the reads from now on are shared among threads and whether they
  /// take plain rows straight from the bytes, which changes nothing of what
  /// they give (the shared strings already read are kept).
  void set_parallel_read(const XlsxParallelRead& parallel);

  /// The cell range of the sheet at `index` (workbook order).
  Result<CellRange> read_sheet(std::size_t index);
  /// The first row of the range that read_sheet(index) gives, as a range
  /// one row high and as wide as that whole range, with the same errors.
  /// The sheet is streamed once and only that row is kept, so memory does
  /// not grow with the sheet; of the shared strings only the texts that the
  /// row holds are built. A large sheet is streamed in pieces on several
  /// threads as the workbook's XlsxParallelRead asks, which gives the same.
  Result<CellRange> read_first_row(std::size_t index);
  /// The cell range of the sheet named `name`.
  Result<CellRange> read_sheet(std::string_view name);

  /// In how many pieces the last read_sheet or read_first_row parsed the
  /// sheet and the shared strings on several threads; 0 for a part it read
  /// on one thread (or did not read: the shared strings are read once, and
  /// read_first_row reads only some of them, on one thread).
  /// And how many rows of the sheet the last read_sheet took straight from
  /// the bytes (XlsxParallelRead::plain_rows).
  struct PiecesRead {
    std::size_t sheet = 0;
    std::size_t shared_strings = 0;
    std::uint64_t plain_rows = 0;
  };
  const PiecesRead& pieces_read() const;

  struct Parts;

 private:
  explicit XlsxWorkbook(std::unique_ptr<Parts> parts);
  static Result<XlsxWorkbook> from_zip(Result<ZipArchive> zip, const XlsxLimits& limits,
                                       const XlsxParallelRead& parallel);
  std::unique_ptr<Parts> parts_;
};

}  // namespace velk
