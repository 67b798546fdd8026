#include "platform/xlsx/writer/workbook_parts.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <mutex>

#include "platform/zip/zip_archive.hpp"

namespace velk {
namespace {

constexpr std::string_view kEmptyRows = "<sheetData/>";
// The parts are the library's own, of a few kilobytes each.
constexpr InflateLimits kPartLimits{std::uint64_t{16} << 20};

Error library_error(lxw_error error) { return fail(lxw_strerror(error)); }

// The library stamps the document's dates through gmtime(), whose result
// is one buffer for the whole process: two workbooks closed at once (two
// conversions) would write each other's dates. One close at a time.
lxw_error close_workbook(lxw_workbook* workbook) {
  static std::mutex closing;
  const std::lock_guard<std::mutex> one_at_a_time(closing);
  return workbook_close(workbook);
}

Result<std::string> read_entry(const ZipArchive& archive, std::uint64_t index) {
  auto reader = archive.open_entry(index, kPartLimits);
  if (!reader) return std::move(reader).take_error();
  std::string bytes;
  char buffer[16384];
  for (;;) {
    auto n = reader->read(buffer, sizeof buffer);
    if (!n) return std::move(n).take_error();
    if (*n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

}  // namespace

struct WorkbookParts::Library {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  ~Library() {
    if (workbook) lxw_workbook_free(workbook);
  }
};

WorkbookParts::~WorkbookParts() = default;

Result<std::unique_ptr<WorkbookParts>> WorkbookParts::create(std::filesystem::path scratch_path) {
  std::unique_ptr<WorkbookParts> parts(new WorkbookParts());
  parts->scratch_path_ = std::move(scratch_path);
  parts->library_ = std::make_unique<Library>();
  lxw_workbook_options options{};
  Library& library = *parts->library_;
  library.workbook = workbook_new_opt(parts->scratch_path_.c_str(), &options);
  if (!library.workbook) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  library.sheet = workbook_add_worksheet(library.workbook, nullptr);
  if (!library.sheet) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  return parts;
}

StyleId WorkbookParts::add_format(const CellFormat& format) {
  lxw_format* made = workbook_add_format(library_->workbook);
  if (format.fill) {
    format_set_pattern(made, LXW_PATTERN_SOLID);
    format_set_bg_color(made, static_cast<lxw_color_t>(*format.fill));
  }
  if (format.font_colour) format_set_font_color(made, static_cast<lxw_color_t>(*format.font_colour));
  if (format.bold) format_set_bold(made);
  if (format.wrap) format_set_text_wrap(made);
  // The index the library gives a format when a cell first uses it; asked
  // now, the styles list the formats in the order they were added.
  return static_cast<StyleId>(lxw_format_get_xf_index(made));
}

void WorkbookParts::set_column_width(std::size_t column, double width) {
  const auto col = static_cast<lxw_col_t>(column);
  worksheet_set_column(library_->sheet, col, col, width, nullptr);
}

Result<void> WorkbookParts::set_autofilter(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                                           std::size_t last_column) {
  const lxw_error error = worksheet_autofilter(
      library_->sheet, static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_column),
      static_cast<lxw_row_t>(std::min<std::size_t>(last_row, LXW_ROW_MAX)),
      static_cast<lxw_col_t>(std::min<std::size_t>(last_column, LXW_COL_MAX)));
  if (error != LXW_NO_ERROR) return library_error(error);
  return {};
}

Result<MadeParts> WorkbookParts::make() {
  // The library opens the scratch file by name and truncates whatever is
  // there, so the name is claimed first: a file that exists already is
  // somebody else's and stays as it is.
  const int claimed = ::open(scratch_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (claimed < 0) return library_error(LXW_ERROR_CREATING_XLSX_FILE);
  ::close(claimed);
  const lxw_error closed = close_workbook(std::exchange(library_->workbook, nullptr));
  std::error_code ignored;
  if (closed != LXW_NO_ERROR) {
    std::filesystem::remove(scratch_path_, ignored);
    return library_error(closed);
  }
  auto archive = ZipArchive::open_file(scratch_path_);
  struct Remove {
    const std::filesystem::path& path;
    ~Remove() {
      std::error_code ignored_too;
      std::filesystem::remove(path, ignored_too);
    }
  } remove{scratch_path_};
  if (!archive) return std::move(archive).take_error();

  MadeParts made;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    std::string name = archive->entry_name(i);
    auto bytes = read_entry(*archive, i);
    if (!bytes) return std::move(bytes).take_error();
    if (name.starts_with("xl/worksheets/")) {
      const std::size_t rows = bytes->find(kEmptyRows);
      if (rows == std::string::npos) return fail("the sheet part has no place for rows");
      made.sheet_part = std::move(name);
      made.sheet_head = bytes->substr(0, rows) + "<sheetData>";
      made.sheet_tail = "</sheetData>" + bytes->substr(rows + kEmptyRows.size());
      continue;
    }
    made.parts.emplace_back(std::move(name), std::move(*bytes));
  }
  if (made.sheet_part.empty()) return fail("the workbook has no sheet part");
  return made;
}

}  // namespace velk
