#include "common/data_row.hpp"

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace velk {
namespace {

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
  EXPECT_EQ(row.get("備考"), std::optional<std::string_view>(""));
  EXPECT_FALSE(row.contains("和名"));
  EXPECT_EQ(row.get("和名"), std::nullopt);
  EXPECT_EQ(row.get_or_empty("和名"), "");
}

TEST(DataRow, NameAndIndexAccessAgreeAndIterationFollowsTheTable) {
  auto table = std::make_shared<ColumnTable>();
  const ColumnIndex b = table->intern("b");
  const ColumnIndex a = table->intern("a");
  DataRow row(table);
  row.set(a, "1");
  row.set("b", "2");
  row.set("c", "3");  // a new name joins the table
  EXPECT_EQ(table->find("c"), std::optional<ColumnIndex>(2));
  EXPECT_EQ(row.get(b), std::optional<std::string_view>("2"));
  EXPECT_EQ(row.get("a"), std::optional<std::string_view>("1"));
  std::string order;
  for (const auto& cell : row) order += std::string(cell.name) + "=" + std::string(cell.text) + ";";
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
  EXPECT_FALSE(validated == working);
  DataRow again = working;
  EXPECT_TRUE(again == working);
}

TEST(DataRow, SetFromItsOwnTextAndManyRewritesKeepEveryValue) {
  auto table = std::make_shared<ColumnTable>();
  DataRow row(table);
  std::map<std::string, std::string> expected;
  std::mt19937 random(7);
  for (int step = 0; step < 2000; ++step) {
    const std::string column = "c" + std::to_string(random() % 9);
    std::string text(random() % 40, static_cast<char>('a' + random() % 26));
    if (step % 5 == 0 && row.contains("c0")) {
      text = std::string(*row.get("c0")) + "+";
      row.set(column, std::string_view(*row.get("c0")));  // a view into the row
      row.set(column, text);
    } else {
      row.set(column, text);
    }
    expected[column] = text;
    if (step % 97 == 0) {
      DataRow snapshot = row;  // shared buffer, then both change
      snapshot.set("c1", "snapshot");
      EXPECT_NE(row.get_or_empty("c1"), "snapshot");
    }
    if (step % 13 == 0) row.freeze();  // later changes then lie over a frozen part
    if (step % 31 == 0) EXPECT_EQ(as_map(row), expected) << "step " << step;
  }
  EXPECT_EQ(as_map(row), expected);
}

TEST(DataRow, FrozenCopiesShareTheirTextsAndChangeOnlyTheirOwn) {
  auto table = std::make_shared<ColumnTable>();
  DataRow working(table);
  working.set("b", "ヤマネ");
  working.set("d", "東京都");
  working.freeze();
  DataRow validated = working;
  validated.set("a", "NSMT");       // before every frozen column
  validated.set("d", "神奈川県");   // over a frozen one
  working.set("c", "repaired");     // between two frozen ones
  working.set("e", "red");          // after them
  ASSERT_EQ(as_map(validated),
            (std::map<std::string, std::string>{{"a", "NSMT"}, {"b", "ヤマネ"}, {"d", "神奈川県"}}));
  ASSERT_EQ(as_map(working), (std::map<std::string, std::string>{
                                 {"b", "ヤマネ"}, {"c", "repaired"}, {"d", "東京都"}, {"e", "red"}}));
  EXPECT_EQ(validated.size(), 3u);
  EXPECT_EQ(working.size(), 4u);
  // The text both copies hold unchanged is one text, not two.
  EXPECT_EQ(validated.get("b")->data(), working.get("b")->data());

  // Freezing again keeps every text; the copy made before keeps its own.
  const DataRow before = working;
  working.freeze();
  EXPECT_TRUE(working == before);
  working.set("b", "ニホンヤマネ");
  EXPECT_EQ(before.get_or_empty("b"), "ヤマネ");
}

TEST(DataRow, KeptTextsLiveAsLongAsTheRowsThatHoldThem) {
  auto table = std::make_shared<ColumnTable>();
  auto owner = std::make_shared<std::string>(1000, 'k');
  const std::weak_ptr<std::string> watch = owner;
  std::optional<DataRow> copy;
  {
    DataRow row(table);
    row.set_kept(table->intern("long"), *owner, owner);
    row.set("short", "s");
    row.freeze();
    copy = row;
    copy->set("short", "t");
    EXPECT_EQ(copy->get("long")->data(), owner->data());  // referred to, not copied
    owner.reset();
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(copy->get_or_empty("long"), std::string(1000, 'k'));
  EXPECT_EQ(copy->get_or_empty("short"), "t");
  copy.reset();
  EXPECT_TRUE(watch.expired());

  // A text of a second owner is copied: a row keeps one owner.
  auto first = std::make_shared<std::string>("first");
  auto second = std::make_shared<std::string>("second");
  DataRow row(table);
  row.set_kept(0, *first, first);
  row.set_kept(1, *second, second);
  EXPECT_EQ(row.get(0)->data(), first->data());
  EXPECT_NE(row.get(1)->data(), second->data());
  EXPECT_EQ(row.get_or_empty(1), "second");
}

}  // namespace
}  // namespace velk
