#include "platform/xlsx/writer/streaming_workbook.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "common/in_order_hand_on.hpp"
#include "common/worker_threads.hpp"
#include "platform/xlsx/writer/zip_writer.hpp"

namespace velk {
namespace {

// Rows per chunk: about half a megabyte of XML for a row of 60 cells, enough
// for the compressor to find what repeats while many chunks are in flight.
constexpr std::size_t kRowsPerChunk = 256;
// libdeflate's level 6 compresses like zlib's default, at about twice its speed.
constexpr int kDeflateLevel = 6;

/// What a worker makes of one chunk of rows.
struct Chunk {
  DeflatedPiece piece;
  std::optional<std::size_t> failed_row;  // the first row whose formatting failed
  std::string error;
  bool skipped = false;                   // after a failed chunk: not formatted
};

/// The per-thread state of formatting and compressing.
struct ChunkWorker {
  SheetXml xml;
  PieceDeflater deflater{kDeflateLevel};
};

DeflatedPiece deflate_whole(std::string_view data) {
  PieceDeflater deflater(kDeflateLevel);
  DeflatedPiece piece;
  deflater.deflate(data, piece);
  return piece;
}

}  // namespace

StreamingWorkbook::~StreamingWorkbook() = default;

Result<std::unique_ptr<StreamingWorkbook>> StreamingWorkbook::create(std::filesystem::path scratch_path,
                                                                      unsigned threads) {
  std::unique_ptr<StreamingWorkbook> book(new StreamingWorkbook());
  book->threads_ = threads;
  auto parts = WorkbookParts::create(std::move(scratch_path));
  if (!parts) return std::move(parts).take_error();
  book->parts_ = std::move(*parts);
  return book;
}

StyleId StreamingWorkbook::add_format(const CellFormat& format) { return parts_->add_format(format); }

void StreamingWorkbook::set_column_width(std::size_t column, double width) {
  parts_->set_column_width(column, width);
}

Result<void> StreamingWorkbook::write_rows(std::size_t first, std::size_t last, const RowFormatter& format,
                                           const RowDone& row_done) {
  if (last <= first) return {};
  const std::size_t chunk_count = (last - first + kRowsPerChunk - 1) / kRowsPerChunk;
  // Chunks after a failed one are skipped.
  std::atomic<std::size_t> stop_after{chunk_count};
  std::optional<std::string> error;

  auto format_chunk = [&](ChunkWorker& worker, std::size_t c) {
    Chunk chunk;
    if (c > stop_after.load()) {
      chunk.skipped = true;
      return chunk;
    }
    worker.xml.clear();
    const std::size_t row_end = std::min(last, first + (c + 1) * kRowsPerChunk);
    for (std::size_t row = first + c * kRowsPerChunk; row < row_end; ++row) {
      auto formatted = format(row, worker.xml);
      if (!formatted.ok()) {
        chunk.failed_row = row;
        chunk.error = formatted.error();
        std::size_t expected = stop_after.load();
        while (c < expected && !stop_after.compare_exchange_weak(expected, c)) {
        }
        return chunk;
      }
    }
    worker.deflater.deflate(worker.xml.xml(), chunk.piece);
    return chunk;
  };
  // The pieces join the sheet's stream, and `row_done` hears of their rows,
  // in row order, up to the first row that failed.
  InOrderHandOn<Chunk> order(chunk_count, [&](std::size_t c, Chunk& chunk) {
    if (error || chunk.skipped) return;
    const std::size_t row_begin = first + c * kRowsPerChunk;
    const std::size_t row_end = chunk.failed_row ? *chunk.failed_row : std::min(last, row_begin + kRowsPerChunk);
    for (std::size_t row = row_begin; row < row_end; ++row) row_done(row);
    if (chunk.failed_row) {
      error = std::move(chunk.error);
      return;
    }
    rows_crc_ = combine_crc32(rows_crc_, chunk.piece.crc32, chunk.piece.data_size);
    rows_size_ += chunk.piece.data_size;
    pieces_.push_back(std::move(chunk.piece));
  });

  const unsigned threads = std::max(1u, threads_);
  std::vector<std::unique_ptr<ChunkWorker>> workers(threads);
  for_each_chunk_on(chunk_count, 1, threads, [&](unsigned w, std::size_t begin, std::size_t end) {
    if (!workers[w]) workers[w] = std::make_unique<ChunkWorker>();
    for (std::size_t c = begin; c < end; ++c) order.finish(c, format_chunk(*workers[w], c));
  });
  if (error) return fail(std::move(*error));
  return {};
}

Result<void> StreamingWorkbook::set_autofilter(std::size_t first_row, std::size_t first_column,
                                               std::size_t last_row, std::size_t last_column) {
  return parts_->set_autofilter(first_row, first_column, last_row, last_column);
}

Result<void> StreamingWorkbook::save(const std::filesystem::path& path) {
  auto made = parts_->make();
  if (!made) return std::move(made).take_error();
  auto zip = ZipWriter::create(path);
  if (!zip) return std::move(zip).take_error();
  for (const auto& [name, bytes] : made->parts) VELK_TRY(zip->add(name, bytes));

  const DeflatedPiece head = deflate_whole(made->sheet_head);
  const DeflatedPiece tail = deflate_whole(made->sheet_tail);
  std::vector<std::string_view> stream;
  stream.reserve(pieces_.size() + 2);
  stream.push_back(head.bytes);
  for (const DeflatedPiece& piece : pieces_) stream.push_back(piece.bytes);
  stream.push_back(tail.bytes);
  const std::uint64_t size = head.data_size + rows_size_ + tail.data_size;
  const std::uint32_t crc =
      combine_crc32(combine_crc32(head.crc32, rows_crc_, rows_size_), tail.crc32, tail.data_size);
  VELK_TRY(zip->add_deflated(made->sheet_part, stream, size, crc));
  return zip->close();
}

}  // namespace velk
