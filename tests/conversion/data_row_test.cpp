/*
 * Tests DataRow, a row of named text cells whose names are kept in a shared ColumnTable: missing
 * versus empty cells, access by name or by ColumnIndex, iteration order, independent copies, and
 * many rewrites of one row.
 */
#include "main/data_row.hpp"

#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace velk {
namespace {

// A sorted map makes the comparison ignore the order of cells.
std::map<std::string, std::string> as_map(const DataRow& row) {
  std::map<std::string, std::string> out;
  for (const auto& cell : row) out.emplace(cell.name, cell.text);
  return out;
}

TEST(DataRow, MissingAndEmptyAreDifferent) {
  DataRow row(std::make_shared<ColumnTable>());
  row.set("備考", "");
  EXPECT_TRUE(row.contains("備考"));
  EXPECT_FALSE(row.has_text("備考"));
  // get tells an empty cell (an empty view) from an absent one (nullopt); get_or_empty gives ""
  // for both.
  EXPECT_EQ(row.get("備考"), std::optional<std::string_view>(""));
  EXPECT_FALSE(row.contains("和名"));
  EXPECT_EQ(row.get("和名"), std::nullopt);
  EXPECT_EQ(row.get_or_empty("和名"), "");
}

TEST(DataRow, NameAndIndexAccessAgreeAndIterationFollowsTheTable) {
  auto table = std::make_shared<ColumnTable>();
  // b is interned before a, so b gets index 0 and a index 1.
  const ColumnIndex b = table->intern("b");
  const ColumnIndex a = table->intern("a");
  DataRow row(table);
  row.set(a, "1");
  row.set("b", "2");
  row.set("c", "3");  // a new name joins the table
  // c joins after b (0) and a (1), as index 2.
  EXPECT_EQ(table->find("c"), std::optional<ColumnIndex>(2));
  EXPECT_EQ(row.get(b), std::optional<std::string_view>("2"));
  EXPECT_EQ(row.get("a"), std::optional<std::string_view>("1"));
  std::string order;
  for (const auto& cell : row) order += std::string(cell.name) + "=" + std::string(cell.text) + ";";
  // Iteration follows the table's column order, not the order of the set calls.
  EXPECT_EQ(order, "b=2;a=1;c=3;");
}

TEST(DataRow, CopiesAreIndependent) {
  DataRow validated(std::make_shared<ColumnTable>());
  validated.set("機関コード", "ABC");
  validated.set("和名", "ヤマネ");
  DataRow working = validated;
  working.set("和名", "ニホンヤマネ");     // grows: appended
  working.set("機関コード", "X");         // shrinks: in place
  validated.set("備考", "validated only");
  EXPECT_EQ(as_map(validated), (std::map<std::string, std::string>{
                                   {"機関コード", "ABC"}, {"和名", "ヤマネ"}, {"備考", "validated only"}}));
  EXPECT_EQ(as_map(working),
            (std::map<std::string, std::string>{{"機関コード", "X"}, {"和名", "ニホンヤマネ"}}));
  // Rows compare by their cells' content.
  EXPECT_FALSE(validated == working);
  DataRow again = working;
  EXPECT_TRUE(again == working);
}

TEST(DataRow, SetFromItsOwnTextAndManyRewritesKeepEveryValue) {
  auto table = std::make_shared<ColumnTable>();
  DataRow row(table);
  std::map<std::string, std::string> expected;
  // The fixed seed repeats the same 2000 steps each run; each step picks one of columns c0 to c8
  // and a text of 0 to 39 copies of one letter.
  std::mt19937 random(7);
  for (int step = 0; step < 2000; ++step) {
    const std::string column = "c" + std::to_string(random() % 9);
    std::string text(random() % 40, static_cast<char>('a' + random() % 26));
    if (step % 5 == 0 && row.contains("c0")) {
      text = std::string(*row.get("c0")) + "+";
      // The text set here comes from the row's own storage, so the source may lie in the buffer
      // being written; the next set then gives the column its expected text.
      row.set(column, std::string_view(*row.get("c0")));  // a view into the row
      row.set(column, text);
    } else {
      row.set(column, text);
    }
    expected[column] = text;
    if (step % 97 == 0) {
      // Every 97th step a copy is changed; the original must not see the change.
      DataRow snapshot = row;  // shared buffer, then both change
      snapshot.set("c1", "snapshot");
      EXPECT_NE(row.get_or_empty("c1"), "snapshot");
    }
  }
  // At the end each column holds the last text set in it.
  EXPECT_EQ(as_map(row), expected);
}

}  // namespace
}  // namespace velk
