// The dataset information that scripts see, read from a dataset workbook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "data_validator/data_validator.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using ::testing::StartsWith;

// A cell of a fixture sheet: empty, a text or a number.
using Cell = std::variant<std::monostate, std::string, double>;
using Sheet = std::vector<std::vector<Cell>>;

// The bytes of an xlsx workbook with the given sheets, written by an
// independent writer.
std::string workbook_bytes(const std::vector<Sheet>& sheets) {
  // The workbook is written to a file in a temporary folder and then read back whole, so the tests
  // pass bytes, not a path, to load_dataset_info.
  test::TempDir dir;
  const std::string path = (dir / "datasetdata.xlsx").string();
  lxw_workbook* workbook = workbook_new(path.c_str());
  int number = 1;
  for (const Sheet& sheet : sheets) {
    // Sheets are named Sheet1, Sheet2 and so on in the order given. A Sheet with no rows still
    // becomes a worksheet, which the failure cases rely on.
    const std::string name = "Sheet" + std::to_string(number++);
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, name.c_str());
    for (std::size_t r = 0; r < sheet.size(); ++r)
      for (std::size_t c = 0; c < sheet[r].size(); ++c) {
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        // Monostate cells are skipped and stay blank. Texts become string cells and doubles become
        // number cells, so a dataset number can be stored either way.
        if (auto* text = std::get_if<std::string>(&sheet[r][c]))
          worksheet_write_string(worksheet, row, col, text->c_str(), nullptr);
        else if (auto* value = std::get_if<double>(&sheet[r][c]))
          worksheet_write_number(worksheet, row, col, *value, nullptr);
      }
  }
  // Closing the workbook is what writes the file, so it must happen before the bytes are read.
  workbook_close(workbook);
  return test::read_file(path);
}

// This column order fixes the header indices 0 to 5 that the exact debug text in the first test
// expects.
const std::vector<Cell> kHeader = {std::string("DatasetID"), std::string("InstitutionName(Japanese)"),
                                   std::string("DatasetNumber"), std::string("InstitutionCode"),
                                   std::string("InstitutionName"), std::string("DatasetAcronym")};

// The number goes into the DatasetNumber column as either a number or a text cell. DatasetID holds
// "ds-" plus the code, which never equals the ids wanted here.
std::vector<Cell> dataset_row(Cell number, const std::string& code, const std::string& acronym) {
  return {std::string("ds-") + code, std::string("国立科学博物館"), number, code,
          std::string("National Museum"), acronym};
}

// Copies the information into an ordered map so it can be compared as a whole. When nothing is
// loaded it returns a single "(nothing)" entry that no expected map contains, so an absence fails
// the comparison visibly.
std::map<std::string, std::string> info_of(const DataValidator& validator) {
  if (!validator.dataset_info()) return {{"(nothing)", ""}};
  return {validator.dataset_info()->begin(), validator.dataset_info()->end()};
}

// Two rows carry number 12 and the NSMT row comes first, so its facts are kept and the LATER row
// is ignored. Its acronym cell NSMT-VP-01 is cut down to VP-01.
TEST(DatasetInfo, KeepsTheFourFactsOfTheFirstEqualRow) {
  const std::string bytes = workbook_bytes({{kHeader,
                                             dataset_row(11.0, "AAA", "AAA-X"),
                                             dataset_row(12.0, "NSMT", "NSMT-VP-01"),
                                             dataset_row(12.0, "LATER", "LATER-Y")}});
  DataValidator validator;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(validator.load_dataset_info(bytes, "12").ok());
  const std::string debug = ::testing::internal::GetCapturedStderr();
  // Only four keys are kept; DatasetID and DatasetNumber are not part of the information.
  const std::map<std::string, std::string> expected = {{"InstitutionCode", "NSMT"},
                                                       {"InstitutionName", "National Museum"},
                                                       {"InstitutionNameJapanese", "国立科学博物館"},
                                                       {"DatasetAcronym", "VP-01"}};
  EXPECT_EQ(info_of(validator), expected);
  // The trace is compared exactly, in this order: the wanted id, the found id, every header index,
  // the four chosen indices (the acronym's under the name collection_code), and the final
  // information.
  EXPECT_EQ(debug,
            "DEBUG load_dataset_info: Called with dataset_id=12\n"
            "DEBUG load_dataset_info: Found dataset_id=12\n"
            "DEBUG load_dataset_info: header_indices={\"DatasetID\": 0, \"InstitutionName(Japanese)\": 1, "
            "\"DatasetNumber\": 2, \"InstitutionCode\": 3, \"InstitutionName\": 4, \"DatasetAcronym\": 5}\n"
            "DEBUG load_dataset_info: institution_code_idx=3, institution_name_idx=4, "
            "institution_name_jp_idx=1, collection_code=5\n"
            "DEBUG load_dataset_info: info={\"InstitutionCode\": \"NSMT\", \"InstitutionName\": "
            "\"National Museum\", \"InstitutionNameJapanese\": \"国立科学博物館\", \"DatasetAcronym\": "
            "\"VP-01\"}\n");
}

// Only the first hyphen splits, so ABC-DEF-GHI keeps DEF-GHI. A cell without a hyphen, or ending
// in one, gives an empty acronym. An empty cell gives an empty text rather than a missing key.
TEST(DatasetInfo, TheAcronymIsWhatFollowsTheFirstHyphen) {
  struct Case {
    const char* cell;
    const char* acronym;
  } cases[] = {{"ABC-DEF-GHI", "DEF-GHI"}, {"ABC", ""}, {"ABC-", ""}, {"-X", "X"}, {"", ""}};
  for (const auto& c : cases) {
    const std::string bytes = workbook_bytes({{kHeader, dataset_row(std::string("7"), "C", c.cell)}});
    DataValidator validator;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(validator.load_dataset_info(bytes, "7").ok());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(validator.dataset_info().has_value()) << c.cell;
    EXPECT_EQ(validator.dataset_info()->at("DatasetAcronym"), c.acronym) << c.cell;
  }
}

// The cell must equal the wanted id byte for byte. The number 12.0 reads as 12 and 12.5 as 12.5,
// but a leading space or a different letter case finds no row.
TEST(DatasetInfo, TheDatasetNumberIsComparedExactly) {
  struct Case {
    Cell cell;
    const char* wanted;
    bool found;
  } cases[] = {{12.0, "12", true},
               {std::string("12"), "12", true},
               {std::string(" 12"), "12", false},
               {12.5, "12.5", true},
               {std::string("ab"), "AB", false}};
  for (const auto& c : cases) {
    const std::string bytes = workbook_bytes({{kHeader, dataset_row(c.cell, "C", "C-1")}});
    DataValidator validator;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(validator.load_dataset_info(bytes, c.wanted).ok());
    const std::string debug = ::testing::internal::GetCapturedStderr();
    // A missing row is not a failure: the load still succeeds, dataset_info stays empty, and the
    // debug output names the wanted id.
    EXPECT_EQ(validator.dataset_info().has_value(), c.found) << c.wanted;
    if (!c.found)
      EXPECT_THAT(debug, ::testing::HasSubstr(std::string("DEBUG load_dataset_info: DatasetID '") +
                                              c.wanted + "' not found in Excel file\n"));
  }
}

// The second load asks for an id no row has. It succeeds but leaves dataset_info empty instead of
// keeping the first row's facts.
TEST(DatasetInfo, NoEqualRowClearsEarlierInformation) {
  const std::string bytes = workbook_bytes({{kHeader, dataset_row(1.0, "A", "A-1")}});
  DataValidator validator;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(validator.load_dataset_info(bytes, "1").ok());
  ASSERT_TRUE(validator.dataset_info().has_value());
  ASSERT_TRUE(validator.load_dataset_info(bytes, "2").ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(validator.dataset_info().has_value());
}

// This header has no DatasetID, Japanese name or acronym column, and has InstitutionCode twice.
// The text number 5 still matches.
TEST(DatasetInfo, MissingColumnsGiveFewerEntriesAndEmptyCellsEmptyTexts) {
  const Sheet sheet = {{std::string("DatasetNumber"), std::string("InstitutionCode"),
                        std::string("InstitutionName"), std::string("InstitutionCode")},
                       {std::string("5"), std::string("EARLIER"), Cell{}, Cell{}}};
  DataValidator validator;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(validator.load_dataset_info(workbook_bytes({sheet}), "5").ok());
  const std::string debug = ::testing::internal::GetCapturedStderr();
  // The repeated header keeps its last column, whose cell is empty.
  const std::map<std::string, std::string> expected = {{"InstitutionCode", ""},
                                                       {"InstitutionName", ""}};
  // Absent columns drop their keys entirely, while a present column with an empty cell gives an
  // empty text.
  EXPECT_EQ(info_of(validator), expected);
  // Indices of absent columns are printed as the word absent.
  EXPECT_THAT(debug, ::testing::HasSubstr("institution_code_idx=3, institution_name_idx=2, "
                                          "institution_name_jp_idx=absent, collection_code=absent\n"));
}

// Only the first sheet is searched for the header. A first sheet without DatasetNumber, or with no
// rows at all, fails even though the second sheet holds a full table. Bytes that are not a
// workbook fail before any sheet is read.
TEST(DatasetInfo, FailuresNameWhatIsWrong) {
  const Sheet without_number = {{std::string("DatasetID")}, {std::string("x")}};
  const Sheet with_number = {kHeader, dataset_row(1.0, "A", "A-1")};
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {workbook_bytes({without_number, with_number}), "DatasetNumber column not found"},
      {workbook_bytes({Sheet{}, with_number}), "DatasetNumber column not found"},
      {"not a workbook", "Failed to open Excel file: "},
  };
  for (auto& c : cases) {
    DataValidator validator;
    ::testing::internal::CaptureStderr();
    auto loaded = validator.load_dataset_info(std::move(c.bytes), "1");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.ok()) << c.error;
    EXPECT_THAT(loaded.error(), StartsWith(c.error));
    // Every failure also leaves dataset_info empty.
    EXPECT_FALSE(validator.dataset_info().has_value());
  }
}

}  // namespace
}  // namespace velk
