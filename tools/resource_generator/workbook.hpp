// Workbooks written from TSV sheets: the dataset workbook and the red lists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::tools {

struct SheetSource {
  std::string name;
  std::filesystem::path tsv;
};

/// Writes one sheet per source, in order: row 1 the TSV header, then every
/// record. A cell that reads as a plain decimal number (no leading zeros, no
/// sign but "-", no exponent) is written as a number, every other non-empty
/// cell as text. A column named "prefecture_ranks" ("tokyo=VU;chiba=EN") is
/// spread over the red lists' 52 prefecture columns in their fixed order.
void build_workbook(const std::filesystem::path& out, const std::vector<SheetSource>& sheets);

}  // namespace velk::tools
