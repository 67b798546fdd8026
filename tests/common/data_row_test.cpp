#include "common/data_row.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

// Present-but-empty columns, texts and missing columns through freezes and
// changes: a frozen block keeps empty columns apart from the ones with a
// text, and empty columns far beyond the others apart again, so each case
// crosses those borders in a different way. `steps` run in order, "=" sets a
// text (maybe empty), "!" freezes; `expected` is the row in iteration order
// and `missing` columns the row must not hold.
struct EmptyCase {
  const char* what;
  std::vector<std::pair<ColumnIndex, const char*>> steps;  // column, text or "!" to freeze
  const char* expected;
  std::vector<ColumnIndex> missing;
};

TEST(DataRow, EmptyAndMissingStayApartThroughFreezesAndChanges) {
  const char* const kFreeze = "!";
  const EmptyCase cases[] = {
      {"frozen empty, never set", {{2, ""}, {0, kFreeze}}, "2=;", {0, 1, 3, 64, 5000}},
      {"text set over a frozen empty", {{2, ""}, {5, "b"}, {0, kFreeze}, {2, "a"}}, "2=a;5=b;", {0, 3}},
      {"empty set over a frozen text", {{2, "a"}, {5, "b"}, {0, kFreeze}, {5, ""}}, "2=a;5=;", {4, 6}},
      {"empty set over a frozen empty", {{2, ""}, {0, kFreeze}, {2, ""}}, "2=;", {1}},
      {"changes folded in by a second freeze",
       {{1, ""}, {3, "c"}, {0, kFreeze}, {1, "a"}, {3, ""}, {2, ""}, {0, kFreeze}},
       "1=a;2=;3=;",
       {0, 4}},
      {"empties on both sides of a word border",
       {{63, ""}, {64, "x"}, {65, ""}, {127, ""}, {128, ""}, {0, kFreeze}},
       "63=;64=x;65=;127=;128=;",
       {62, 66, 126, 129}},
      {"an empty column far beyond the others",
       {{0, ""}, {1, "a"}, {4999, ""}, {0, kFreeze}},
       "0=;1=a;4999=;",
       {2, 63, 64, 4998, 5000}},
      {"a far empty column set to a text and back",
       {{4999, ""}, {7, ""}, {0, kFreeze}, {4999, "z"}, {0, kFreeze}, {4999, ""}, {0, kFreeze}},
       "7=;4999=;",
       {0, 4998}},
      {"changes between frozen empties and texts",
       {{10, ""}, {20, "t"}, {30, ""}, {0, kFreeze}, {5, "a"}, {15, ""}, {25, "b"}, {35, ""}},
       "5=a;10=;15=;20=t;25=b;30=;35=;",
       {0, 11, 21, 31, 36}},
  };
  auto table = std::make_shared<ColumnTable>();
  for (int i = 0; i <= 5000; ++i) table->intern("c" + std::to_string(i));
  for (const EmptyCase& c : cases) {
    DataRow row(table);
    for (const auto& [column, text] : c.steps) {
      if (text == kFreeze) {
        row.freeze();
      } else {
        row.set(column, text);
      }
    }
    const auto shown = [](const DataRow& r) {
      std::string out;
      for (const auto& cell : r) {
        out += std::string(cell.name.substr(1)) + "=" + std::string(cell.text) + ";";
        EXPECT_EQ(r.get(cell.column), std::optional<std::string_view>(cell.text));
      }
      EXPECT_EQ(r.size(), static_cast<std::size_t>(std::count(out.begin(), out.end(), ';')));
      return out;
    };
    EXPECT_EQ(shown(row), c.expected) << c.what;
    for (ColumnIndex column : c.missing) {
      EXPECT_EQ(row.get(column), std::nullopt) << c.what << ", column " << column;
      EXPECT_FALSE(row.contains(table->name(column))) << c.what << ", column " << column;
    }
    // A copy keeps what it holds when the row changes and freezes again.
    const DataRow copy = row;
    row.set(c.missing.front(), "");
    row.set(c.steps.front().first, "changed");
    row.freeze();
    EXPECT_EQ(shown(copy), c.expected) << c.what;
    EXPECT_TRUE(row.contains(c.missing.front())) << c.what;
  }
}

// What a row should hold, kept beside it: the text of each column, and for
// texts set by reference, where they lie.
struct RowModel {
  std::map<ColumnIndex, std::string> texts;
  std::map<ColumnIndex, const char*> kept_at;
  const void* owner = nullptr;  // the one owner whose texts the row refers to
};

void expect_row_as_model(const DataRow& row, const RowModel& model, const std::vector<ColumnIndex>& universe,
                         const std::string& where) {
  ASSERT_EQ(row.size(), model.texts.size()) << where;
  auto expected = model.texts.begin();
  for (const auto& cell : row) {
    ASSERT_NE(expected, model.texts.end()) << where;
    EXPECT_EQ(cell.column, expected->first) << where;
    EXPECT_EQ(cell.text, expected->second) << where << ", column " << cell.column;
    ++expected;
  }
  for (ColumnIndex column : universe) {
    const auto found = model.texts.find(column);
    const auto got = row.get(column);
    if (found == model.texts.end()) {
      EXPECT_EQ(got, std::nullopt) << where << ", column " << column;
      continue;
    }
    ASSERT_TRUE(got) << where << ", column " << column;
    EXPECT_EQ(*got, found->second) << where << ", column " << column;
    if (auto kept = model.kept_at.find(column); kept != model.kept_at.end()) {
      EXPECT_EQ(got->data(), kept->second) << where << ", column " << column << " is no longer referred to";
    }
  }
}

struct ModelCase {
  const char* what;
  std::vector<ColumnIndex> columns;
  int empty_percent;
  int long_percent = 0;  // texts of 20,000 bytes
};

// Random sets (texts, empty texts, kept texts of one owner and of another),
// freezes and copies, checked against a plain map after every step; the
// copies taken on the way must keep what they held.
TEST(DataRow, RandomChangesFreezesAndCopiesAgreeWithAPlainMap) {
  std::vector<ColumnIndex> dense(130);
  for (ColumnIndex i = 0; i < dense.size(); ++i) dense[i] = i;
  const ModelCase cases[] = {
      {"a hundred columns, most of them empty", dense, 75},
      {"a hundred columns, all with texts", dense, 0},
      {"columns spread wide, half empty", {0, 1, 2, 63, 64, 65, 200, 1000, 1001, 3000, 4095, 4096}, 50},
      {"columns past sixteen bits", {0, 5, 64, 65535, 65536, 69999}, 40},
      {"texts longer than sixteen bits count", {0, 1, 2, 3, 4, 5, 6, 7, 70, 71}, 30, 4},
  };
  auto table = std::make_shared<ColumnTable>();
  for (int i = 0; i < 70000; ++i) table->intern("c" + std::to_string(i));
  auto owner = std::make_shared<std::string>("kept texts: long ones are referred to, not copied");
  auto other_owner = std::make_shared<std::string>("a second owner's text");
  for (const ModelCase& c : cases) {
    std::mt19937 random(11);
    DataRow row(table);
    RowModel model;
    std::vector<std::pair<DataRow, RowModel>> copies;
    std::vector<ColumnIndex> universe = c.columns;
    universe.push_back(4096);  // a column that only some cases use
    for (int step = 0; step < 3000; ++step) {
      const ColumnIndex column = c.columns[random() % c.columns.size()];
      const int roll = static_cast<int>(random() % 100);
      const bool empty = static_cast<int>(random() % 100) < c.empty_percent;
      if (roll < 50) {
        const std::size_t length = static_cast<int>(random() % 100) < c.long_percent ? 20000 : 1 + random() % 20;
        const std::string text = empty ? "" : std::string(length, static_cast<char>('a' + random() % 26));
        row.set(column, text);
        model.texts[column] = text;
        model.kept_at.erase(column);
      } else if (roll < 65) {
        // Mostly texts of one owner; the row refers to the texts of the
        // first owner it is given and copies those of any other.
        const bool second = random() % 8 == 0;
        const std::shared_ptr<std::string>& by = second ? other_owner : owner;
        const std::size_t at = random() % by->size();
        const std::string_view text = std::string_view(*by).substr(at, empty ? 0 : 1 + random() % 12);
        row.set_kept(column, text, by);
        model.texts[column] = std::string(text);
        model.kept_at.erase(column);
        if (!model.owner) model.owner = by.get();
        if (model.owner == by.get() && !text.empty()) model.kept_at[column] = text.data();
      } else if (roll < 80) {
        row.freeze();
      } else if (roll < 85) {
        copies.emplace_back(row, model);
      } else if (roll < 90 && !copies.empty()) {
        // Carry on with a copy: its changes lie over the block it shares.
        auto& [copy, copied_model] = copies[random() % copies.size()];
        row = copy;
        model = copied_model;
      } else if (roll < 92) {
        // The rows start over from a fresh one, as each built row does.
        row = DataRow(table);
        model = RowModel{};
      }
      expect_row_as_model(row, model, universe, std::string(c.what) + ", step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
    for (const auto& [copy, copied_model] : copies) {
      expect_row_as_model(copy, copied_model, universe, std::string(c.what) + ", a copy");
      if (HasFatalFailure()) return;
    }
  }
}

TEST(DataRow, RowsOfDifferentTablesCompareByNameAndTellEmptyFromMissing) {
  auto first = std::make_shared<ColumnTable>();
  auto second = std::make_shared<ColumnTable>();
  for (const char* name : {"和名", "備考", "学名", "産地"}) first->intern(name);
  for (const char* name : {"産地", "学名", "備考", "和名"}) second->intern(name);
  const auto fill = [](DataRow& row, bool freeze_first) {
    row.set("和名", "ヤマネ");
    row.set("備考", "");
    if (freeze_first) row.freeze();
    row.set("産地", "");
  };
  DataRow a(first);
  DataRow b(second);
  fill(a, true);
  fill(b, false);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b == a);
  b.freeze();
  EXPECT_TRUE(a == b);

  DataRow lacking = b;  // the same texts, one empty column missing instead
  lacking = DataRow(second);
  lacking.set("和名", "ヤマネ");
  lacking.set("備考", "");
  lacking.freeze();
  lacking.set("学名", "");
  EXPECT_FALSE(a == lacking);  // 学名 is empty there and missing in `a`; 産地 the other way round
  EXPECT_FALSE(lacking == a);
  DataRow emptied = a;
  emptied.set("和名", "");
  EXPECT_FALSE(a == emptied);
}

}  // namespace
}  // namespace velk
