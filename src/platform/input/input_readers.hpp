// The readers of a conversion's input file: CSV files of undeclared encoding
// into a CellRange, and the header row of an input file for the page. They
// read files only; the commands and the conversion stand above them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/grid/cell_range.hpp"

namespace velk {

/// Whether `path` is read as CSV: its whole text, lower-cased, ends in ".csv".
bool is_csv_path(const std::string& path);

/// Decodes the bytes of a CSV file whose encoding is not declared, always as
/// a whole: after a UTF-8 byte-order mark as UTF-8; after FF FE or FE FF as
/// UTF-16LE or UTF-16BE; otherwise as UTF-8 when every byte is valid UTF-8,
/// else as Shift_JIS. Malformed bytes become U+FFFD.
std::string decode_csv_bytes(std::string bytes);

/// Reads the CSV file at `path` into a range of text and empty cells: one
/// row per record, one column per field, fields separated by commas, quoted
/// with double quotes (doubled inside), records ended by CR, LF or CR LF,
/// empty lines skipped, every record as long as the first, and no more
/// records and fields than a sheet holds rows and columns. Errors:
///   "Failed to read CSV file: {}"   the system's text
///   "Failed to parse CSV row: {}"   "CSV error: record {} (line: {}, byte: {}):
///                                   found record with {} fields, but the
///                                   previous record has {} fields", or in
///                                   place of the text after the colon "found
///                                   record with more than 16384 fields, the
///                                   columns a sheet holds", "found more
///                                   records than the 1048576 rows a sheet
///                                   holds"
///   "CSV file is empty"             no record at all
Result<CellRange> read_csv_to_range(const std::string& path);

/// Parses decoded CSV text as read_csv_to_range does (its parse and empty
/// errors).
Result<CellRange> parse_csv_text(std::string_view text);

/// The texts of the input file's header row, as the command
/// get_excel_columns answers them. A path ending in ".csv" (any letter case)
/// is read as CSV (its errors unchanged); any other file as an xlsx workbook
/// whose first sheet's first row gives the list: integers and floats in
/// decimal, texts unchanged, booleans "true"/"false", any other cell "列{n}"
/// with n its column counted from 1 at the range's first column. An empty
/// sheet answers an empty list. Errors: "Failed to open Excel file: {}", "No
/// sheets found in the Excel file", "Failed to read sheet: {}". A large
/// sheet is streamed on up to `threads` threads (xlsx_reader.hpp,
/// XlsxParallelRead), which answers the same.
Result<std::vector<std::string>> read_header_texts(const std::string& path, unsigned threads);

}  // namespace velk
