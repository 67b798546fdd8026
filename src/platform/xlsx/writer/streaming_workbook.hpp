// StreamingWorkbook: a one-sheet xlsx workbook whose rows are formatted and
// deflated in chunks on several threads, for sheets of a million rows.
//
//   auto book = StreamingWorkbook::create(scratch, threads);   // in memory
//   StyleId cleaned = book->add_format({.fill = 0xADD8E6});
//   book->set_column_width(1, 40);
//   book->write_rows(0, n, format_row, row_done);      // any number of calls
//   book->set_autofilter(0, 0, n, last_column);
//   book->save(path);
//
// write_rows() hands consecutive chunks of row indexes to the workbook's
// worker threads; each formats its rows through the caller's function into a
// reused buffer and deflates the chunk as one piece of the sheet's deflate
// stream (deflate_pieces.hpp). The finished chunks are handed on in row
// order (in_order_hand_on.hpp), which calls `row_done` for each row, so
// progress reports come one at a time in row order. Only the compressed
// pieces are kept until the save (about a tenth of the sheet XML).
//
// The small parts (styles, workbook, content types, theme, properties) are
// made by the xlsx writer library at the save (workbook_parts.hpp); the
// package is written with minizip (zip_writer.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "platform/xlsx/writer/deflate_pieces.hpp"
#include "platform/xlsx/writer/sheet_xml.hpp"
#include "platform/xlsx/writer/workbook_parts.hpp"

namespace velk {

class StreamingWorkbook {
 public:
  /// Formats the row at `index` into `xml` (begin_row, cells, end_row), or
  /// fails with the text that ends the writing. Called on worker threads,
  /// several rows at once: it must only read shared data.
  using RowFormatter = std::function<Result<void>(std::size_t index, SheetXml& xml)>;
  /// Called after each row, in index order, one call at a time (on any of
  /// the worker threads).
  using RowDone = std::function<void(std::size_t index)>;

  /// An empty workbook in memory whose rows are written on up to `threads`
  /// threads (the calling thread is one of them). The small parts are made
  /// at the save in a scratch file at `scratch_path`, removed again. Error:
  /// the library's.
  static Result<std::unique_ptr<StreamingWorkbook>> create(std::filesystem::path scratch_path, unsigned threads);
  ~StreamingWorkbook();
  StreamingWorkbook(const StreamingWorkbook&) = delete;
  StreamingWorkbook& operator=(const StreamingWorkbook&) = delete;

  StyleId add_format(const CellFormat& format);
  void set_column_width(std::size_t column, double width);

  /// Formats the rows [first, last) after those written before. Stops at
  /// the first row whose formatter fails and answers its error, after
  /// `row_done` for every row before it; later rows are not written.
  Result<void> write_rows(std::size_t first, std::size_t last, const RowFormatter& format, const RowDone& row_done);

  /// See WorkbookParts::set_autofilter.
  Result<void> set_autofilter(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                              std::size_t last_column);

  /// Writes the package to `path`, creating or truncating it. On failure
  /// the file at `path` is incomplete; the caller removes it.
  Result<void> save(const std::filesystem::path& path);

  /// Bytes of sheet XML written so far (rows only).
  std::uint64_t sheet_rows_bytes() const { return rows_size_; }

 private:
  StreamingWorkbook() = default;

  std::unique_ptr<WorkbookParts> parts_;
  std::vector<DeflatedPiece> pieces_;  // the rows' pieces of the sheet's stream, in order
  std::uint32_t rows_crc_ = 0;
  std::uint64_t rows_size_ = 0;
  unsigned threads_ = 1;
};

}  // namespace velk
