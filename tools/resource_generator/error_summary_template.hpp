// The plain error-summary template, laid out from a JSON description.
#pragma once

#include <filesystem>

namespace velk::tools {

/// Writes the template described by `layout` (JSON: sheet name, column
/// widths, styled ranges, merges per row and the heading texts) to `out`.
/// Styles: "title", "heading", "value" and "entry".
void build_error_summary_template(const std::filesystem::path& out,
                                  const std::filesystem::path& layout);

}  // namespace velk::tools
