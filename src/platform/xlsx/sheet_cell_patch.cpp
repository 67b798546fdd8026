/*
 * Splices new XML into chosen cells of one worksheet part inside a saved zip package.
 * patch_sheet_cells reads the whole part as text, builds a patched copy, then writes it back
 * through libzip's in-place replace. patched walks the sheet once from front to back, so the
 * patches must come in the order their cells stand in the sheet. Any failure (a missing part, a
 * missing cell, a zip error) returns an error before or instead of writing.
 */
#include "platform/xlsx/sheet_cell_patch.hpp"

#include <zip.h>

#include <limits>

#include "platform/xlsx/xlsx_template.hpp"
#include "platform/xlsx/zip_archive.hpp"

namespace velk {
namespace {

// The package is our own writer's output, so no bound beyond memory holds.
constexpr InflateLimits kOwnPart{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
                                 0};

// Inflates the named entry into one string in 1 MiB reads until a read answers 0 bytes; kOwnPart
// sets no size bound, so the whole part is held in memory.
Result<std::string> read_part(const std::filesystem::path& package, const std::string& part) {
  auto zip = ZipArchive::open_file(package);
  if (!zip) return std::move(zip).take_error();
  const auto index = zip->find(part);
  if (!index) return fail("the part " + part + " is missing");
  auto reader = zip->open_entry(*index, kOwnPart);
  if (!reader) return std::move(reader).take_error();
  std::string text;
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    auto got = reader->read(buffer.data(), buffer.size());
    if (!got) return std::move(got).take_error();
    if (*got == 0) break;
    text.append(buffer, 0, *got);
  }
  return text;
}

// The sheet text with each patched cell's content replaced. Cells are found
// by their start tag: "<c r=\"A1\"" cannot occur inside a text, where "<" is
// written as "&lt;".
Result<std::string> patched(const std::string& sheet, const std::vector<CellPatch>& patches) {
  // The reserve is only a guess at growth; append grows the string further when patches are
  // longer.
  std::string out;
  out.reserve(sheet.size() + patches.size() * 16);
  // Everything of the sheet before this offset is already in `out`; each search starts here, so a
  // patch for a cell that stands earlier than the previous one is not found and fails as missing.
  std::size_t copied = 0;
  for (const CellPatch& patch : patches) {
    const std::string ref = format_cell_reference({patch.col + 1, patch.row + 1});
    // The closing quote is part of the searched text, so for "B1" a cell `<c r="B10"` does not
    // match.
    const std::string start = "<c r=\"" + ref + "\"";
    const std::size_t at = sheet.find(start, copied);
    const std::size_t open_end = at == std::string::npos ? at : sheet.find('>', at);
    // A self-closing `<c r="B1"/>` has no content to replace and is reported as missing, like an
    // absent one.
    if (open_end == std::string::npos || sheet[open_end - 1] == '/')
      return fail("cell " + ref + " is missing from the sheet");
    const std::size_t close = sheet.find("</c>", open_end);
    if (close == std::string::npos) return fail("cell " + ref + " is missing from the sheet");
    // Copies up to and including the start tag's '>', then the new content; setting copied to the
    // "</c>" position skips the old content, and the next append copies the "</c>". Example: `<c
    // r="B1" s="3"><v>0</v></c>` with content "<v>0.1</v>" becomes `<c r="B1"
    // s="3"><v>0.1</v></c>`.
    out.append(sheet, copied, open_end + 1 - copied);
    out += patch.content;
    copied = close;
  }
  out.append(sheet, copied, std::string::npos);
  return out;
}

// Opens the package for update, replaces the entry named `part` with `text`, and lets zip_close
// write the archive. The buffer source does not own `text`, which stays alive until zip_close has
// returned.
Result<void> replace_part(const std::filesystem::path& package, const std::string& part, const std::string& text) {
  int code = 0;
  zip_t* archive = zip_open(package.c_str(), 0, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(message);
  }
  const zip_int64_t index = zip_name_locate(archive, part.c_str(), 0);
  zip_source_t* source = index < 0 ? nullptr : zip_source_buffer(archive, text.data(), text.size(), 0);
  // A missing part leaves index negative and source null; zip_strerror then reports the archive's
  // last error. When zip_file_replace fails, the source still belongs to this code and is freed
  // here.
  if (source == nullptr || zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0) {
    std::string message = zip_strerror(archive);
    if (source != nullptr) zip_source_free(source);
    zip_discard(archive);
    return fail(message);
  }
  // When zip_close fails, the archive stays open, so it is discarded to release it without
  // writing.
  if (zip_close(archive) != 0) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    return fail(message);
  }
  return {};
}

}  // namespace

Result<void> patch_sheet_cells(const std::filesystem::path& package, const std::string& sheet_part,
                               const std::vector<CellPatch>& patches) {
  // No patches means nothing is read or written.
  if (patches.empty()) return {};
  auto sheet = read_part(package, sheet_part);
  if (!sheet) return std::move(sheet).take_error();
  auto text = patched(*sheet, patches);
  if (!text) return std::move(text).take_error();
  // Releases the original sheet text before writing, so only the patched copy stays in memory
  // during replace_part.
  sheet->clear();
  sheet->shrink_to_fit();
  return replace_part(package, sheet_part, *text);
}

}  // namespace velk
