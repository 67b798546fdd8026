// Loading a red-list workbook: every sheet of it, in workbook order.
#include <iostream>
#include <string>
#include <vector>

#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "redcheck/red_checker.hpp"

namespace velk {

namespace {

// Example: names A and B give ["A", "B"] with each name in double quotes; an empty list gives
// "[]".
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += "\"" + names[i] + "\"";
  }
  return text + "]";
}


}  // namespace

Result<void> RedChecker::load_redlist(std::string workbook_bytes) {
  // NoCheck returns before the bytes are opened, leaving the list empty.
  if (category_ == TargetCategory::NoCheck) return {};

  auto workbook = XlsxWorkbook::open_bytes(std::move(workbook_bytes));
  if (!workbook) return fail("Failed to open red list file: " + workbook.error());

  const std::vector<std::string> names = workbook->sheet_names();
  console_ << "Found " << names.size() << " sheets: " << quoted_list(names) << "\n";

  std::size_t total = 0;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    auto range = workbook->read_sheet(index);
    if (!range) {
      // Flushing the console first keeps earlier progress lines ahead of the warning when both
      // streams reach the same terminal.
      console_.flush();
      std::cerr << "Warning: Failed to read sheet '" << name << "': " << range.error() << "\n";
      continue;
    }
    bool has_wamei = false;
    const std::size_t added = load_sheet(name, *range, has_wamei);
    if (!has_wamei) {
      console_.flush();
      std::cerr << "Warning: Sheet '" << name << "' does not have 'wamei' column, skipping\n";
      continue;
    }
    console_ << "  Sheet '" << name << "': " << added << " entries\n";
    total += added;
  }
  // The sheet count includes skipped sheets, while the total counts only entries actually added.
  console_ << "Total loaded: " << total << " entries from " << names.size() << " sheets\n";
  return {};
}

}  // namespace velk
