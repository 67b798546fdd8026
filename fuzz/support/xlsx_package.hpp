// A small valid xlsx package whose parts a harness can replace one at a time.
// The default parts fit together: the sheet uses the shared strings by index
// and the styles by cell format (one of them a date format), so a fuzzed part
// still meets parts that exercise what it describes.
#pragma once

#include <string>
#include <string_view>

namespace velk::fuzz {

struct XlsxPackageParts {
  std::string_view content_types;
  std::string_view package_rels;
  std::string_view workbook;
  std::string_view workbook_rels;
  std::string_view sheet;
  std::string_view shared_strings;
  std::string_view styles;
};

/// The default parts.
XlsxPackageParts default_package_parts();

/// The package's zip bytes (stored entries).
std::string xlsx_package(const XlsxPackageParts& parts);

}  // namespace velk::fuzz
