// Two conversions started at once into one output folder, from inputs of the
// same stem: both must finish, the converted workbook and the error summary
// are each one conversion's file whole, and the shared cleaning log holds
// the later conversion's header first and only whole lines after it.
#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/commands/page_records.hpp"
#include "main/rules_db_cache.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/fake_app.hpp"
#include "support/sqlite_script.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kLogHeader = "Row\tColumn\tType\tOriginal\tCleaned\n";

/// The application, on a rules database without rules, and the arguments
/// of a conversion of "和名" into `out_dir`.
struct Conversions {
  test::FakeAppHandle app;

  Conversions() {
    app.set_resource_dir(VELK_APP_DIR);
    const auto db = get_db_cache_path(app);
    fs::create_directories(db->parent_path());
    test::run_sql(db->string(), test::read_file(fs::path(VELK_SOURCE_DIR) / "resources/initial_db/schema.sql"));
  }

  CommandAnswer run(const fs::path& input, const fs::path& out_dir) {
    json items = json::object();
    for (const auto& field : location_item_fields()) items[std::string(field.key)] = false;
    const json args = {
        {"selectedFile", input.string()},
        {"selectedOutputDir", out_dir.string()},
        {"datasetId", ""},
        {"displayDatasetId", ""},
        {"redDataCheck", "チェックしない"},
        {"locationItems", items},
        {"tableData",
         json::array({{{"id", 0}, {"label", "和名"}, {"excelColumn", "name"}, {"value", ""}, {"type", "string"}}})},
    };
    auto answer = test::call_command(app, "execute_conversion", args);
    return answer.value_or(CommandAnswer::error("execute_conversion is not registered"));
  }
};

/// The three files of a conversion of stem "specimens" in `dir`.
struct Outputs {
  std::vector<std::vector<std::string>> workbook;  // cell texts of the first sheet
  std::vector<std::vector<std::string>> summary;
  std::string log;
};

std::vector<std::vector<std::string>> cells_of(const fs::path& workbook) {
  auto book = XlsxWorkbook::open(workbook);
  if (!book) return {{"cannot open: " + book.error()}};
  auto range = book->read_sheet(std::size_t{0});
  if (!range) return {{"cannot read: " + range.error()}};
  std::vector<std::vector<std::string>> rows(range->height());
  for (std::size_t r = 0; r < range->height(); ++r) {
    for (std::size_t c = 0; c < range->width(); ++c) rows[r].push_back(cell_text(range->get(r, c)));
  }
  return rows;
}

Outputs outputs_in(const fs::path& dir) {
  return {cells_of(dir / "specimens_output.xlsx"), cells_of(dir / "specimens_error_summary.xlsx"),
          test::read_file(dir / "specimens_cleaning_log.tsv")};
}

TEST(ConcurrentConversions, BothFinishAndEveryOutputIsOneConversionsWhole) {
  Conversions conversions;
  const fs::path inputs[2] = {
      conversions.app.root().write("a/specimens.csv", "name\nﾔﾏﾈ\nｷﾂﾈ\n"),
      conversions.app.root().write("b/specimens.csv", "name\nﾀﾇｷ\nｲﾀﾁ\nﾃﾝ\n"),
  };
  // Each conversion alone, for what its files hold.
  Outputs alone[2];
  for (int which = 0; which < 2; ++which) {
    const fs::path dir = conversions.app.root() / ("alone" + std::to_string(which));
    fs::create_directories(dir);
    const auto answer = conversions.run(inputs[which], dir);
    ASSERT_TRUE(answer.ok) << answer.text;
    alone[which] = outputs_in(dir);
    ASSERT_TRUE(alone[which].log.starts_with(kLogHeader));
    alone[which].log.erase(0, kLogHeader.size());
  }
  ASSERT_NE(alone[0].workbook, alone[1].workbook);
  ASSERT_NE(alone[0].summary, alone[1].summary);

  // The log's lines after the header: the later conversion's lines, with
  // those of the earlier one that came after the later header before or
  // after them.
  const std::string header(kLogHeader);
  const std::string logs[] = {header + alone[0].log, header + alone[1].log, header + alone[0].log + alone[1].log,
                              header + alone[1].log + alone[0].log};

  const fs::path shared = conversions.app.root() / "shared";
  fs::create_directories(shared);
  constexpr int kRounds = 12;
  std::barrier start(2);
  std::vector<std::string> failures[2];
  auto convert = [&](int which) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      const auto answer = conversions.run(inputs[which], shared);
      if (!answer.ok) failures[which].push_back(answer.text);
      start.arrive_and_wait();
      if (which != 0) continue;
      const Outputs together = outputs_in(shared);
      EXPECT_TRUE(together.workbook == alone[0].workbook || together.workbook == alone[1].workbook)
          << "round " << round;
      EXPECT_TRUE(together.summary == alone[0].summary || together.summary == alone[1].summary) << "round " << round;
      EXPECT_NE(std::find(std::begin(logs), std::end(logs), together.log), std::end(logs))
          << "round " << round << ":\n" << together.log;
      EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 3) << "round " << round;
    }
  };
  std::thread other(convert, 1);
  convert(0);
  other.join();
  for (const auto& failed : failures) {
    EXPECT_EQ(failed.size(), 0u) << "of " << kRounds << " conversions, first: " << (failed.empty() ? "" : failed[0]);
  }
}

}  // namespace
}  // namespace velk
