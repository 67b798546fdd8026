// get_dataset_list and get_dataset_info on sealed dataset workbooks written
// with libxlsxwriter, directly and through the command router.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/write_workbook.hpp"
#include "main/dataset_catalogue.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using test::FixtureCell;
using test::FixtureRows;

// The nine headers of a full dataset sheet; tests that need missing or extra headers build their
// own.
const std::vector<FixtureCell> kHeaders = {"DatasetNumber", "DatasetID", "InstitutionName",
                                           "InstitutionName(Japanese)", "InstitutionCode", "InstitutionNumber",
                                           "DatasetAcronym", "Title", "Title(Japanese)"};

// Each test replaces the sealed dataset workbook of its fake application and reads it back.
class DatasetCatalogueTest : public ::testing::Test {
 protected:
  // Seals a workbook of `rows` (the first sheet, starting at `first_col`) as
  // the dataset workbook of the fake application.
  void install(const FixtureRows& rows, std::uint16_t first_col = 0) {
    // A second sheet, holding only a DatasetNumber header, follows the first. The errors for an
    // empty first sheet show that only the first sheet is read.
    const auto plain = app.root() / "datasetdata.xlsx";
    ASSERT_TRUE(test::write_workbook(plain, {{"Datasets", rows, 1, first_col}, {"Other", {{"DatasetNumber"}}}}));
    install_bytes(test::read_file(plain));
  }
  void install_bytes(const std::string& plain) {
    // Seals with the build key and stores the result under the resource name the catalogue reads.
    const SealResult sealed = seal_resource(plain, resource_key());
    ASSERT_EQ(sealed.status, SealStatus::sealed);
    app.write_resource("datasetdata.xlsx.enc", sealed.sealed);
  }
  // A failed list fails the test through EXPECT_TRUE and yields an empty vector.
  std::vector<std::string> numbers() {
    auto list = get_dataset_list(app);
    EXPECT_TRUE(list.ok()) << list.error();
    std::vector<std::string> out;
    if (list)
      for (const auto& item : *list) out.push_back(item.dataset_number);
    return out;
  }

  test::FakeAppHandle app;
};

// Byte-wise order puts " " (0x20) first and "10" before "2", because '1' < '2'; "A" precedes "a".
// The row without a number cell is dropped, but " " and the row with an empty ID stay.
TEST_F(DatasetCatalogueTest, ListIsSortedByteWiseAndStable) {
  install({kHeaders,
           {"9", "ID-9", "", "", "", "", "", "", ""},
           {"10", "ID-10a", "", "機関A", "", "", "AB-CD-01", "", "題名"},
           {"2", "ID-2", "", "", "", "", "", "", ""},
           {FixtureCell(), "no number", "", "", "", "", "", "", ""},
           {" ", "blank number", "", "", "", "", "", "", ""},
           {"10", "ID-10b", "", "", "", "", "", "", ""},
           {"a", "", "", "", "", "", "", "", ""},
           {"A", "", "", "", "", "", "", "", ""}});
  EXPECT_EQ(numbers(), (std::vector<std::string>{" ", "10", "10", "2", "9", "A", "a"}));
  auto list = get_dataset_list(app);
  ASSERT_TRUE(list.ok());
  // Index 1 is the first "10" row, right after " ".
  const DatasetListItem& first = (*list)[1];
  EXPECT_EQ(first.dataset_id, "ID-10a");  // equal numbers keep workbook order
  EXPECT_EQ((*list)[2].dataset_id, "ID-10b");
  EXPECT_EQ(first.institution_name_japanese, "機関A");
  EXPECT_EQ(first.title_japanese, "題名");
  EXPECT_EQ(first.dataset_acronym, "AB-CD-01");  // whole in the list
  // The serialised field order is fixed: ID, Japanese institution name, Japanese title, number,
  // acronym.
  EXPECT_EQ(nlohmann::ordered_json(first).dump(),
            R"({"dataset_id":"ID-10a","institution_name_japanese":"機関A","title_japanese":"題名",)"
            R"("dataset_number":"10","dataset_acronym":"AB-CD-01"})");
}

// The integer 3 reads as "3". In the detail, the acronym loses everything up to and including its
// first hyphen: "AB-CD-01" gives "CD-01", "AB-" gives an empty string, and "ABCD", which has no
// hyphen, gives null.
TEST_F(DatasetCatalogueTest, InfoFieldsAndTheAcronymCut) {
  install({kHeaders,
           {12.0, "JP-12", "Museum", "博物館", "NSMT", 3, "AB-CD-01", "Birds", "鳥類"},
           {"13", "JP-13", "", "", "", "", "AB-", "", ""},
           {"14", "JP-14", "", "", "", "", "ABCD", "", ""},
           {"12", "second twelve", "", "", "", "", "", "", ""}});
  // Of the two rows numbered 12, the first is answered.
  auto info = get_dataset_info(app, "12");  // the float 12.0 reads as 12
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(nlohmann::ordered_json(*info).dump(),
            R"({"dataset_id":"JP-12","institution_name":"Museum","institution_name_japanese":"博物館",)"
            R"("institution_code":"NSMT","institution_number":"3","dataset_acronym":"CD-01",)"
            R"("title":"Birds","title_japanese":"鳥類"})");
  struct Case {
    std::string number;
    std::optional<std::string> acronym;
  };
  for (const Case& c : {Case{"13", std::string()}, Case{"14", std::nullopt}}) {
    auto other = get_dataset_info(app, c.number);
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(other->dataset_acronym, c.acronym) << c.number;
    EXPECT_EQ(other->title, std::nullopt) << "an empty cell is null";
  }
  // The number is matched exactly, without trimming.
  EXPECT_EQ(get_dataset_info(app, "12 ").error(), "Dataset not found for DatasetNumber: 12 ");
}

TEST_F(DatasetCatalogueTest, QueryResultsArePrinted) {
  install({kHeaders, {"5", "JP-\"5\"", "\u009f\u00a0", "", "", "", "X-Y", "", ""}});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(get_dataset_info(app, "5").ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Query results from Excel:\n"
            "  DatasetID: Some(\"JP-\\\"5\\\"\")\n"
            "  InstitutionName: Some(\"\\u{9f}\u00a0\")\n"
            "  InstitutionName(Japanese): None\n"
            "  InstitutionCode: None\n"
            "  InstitutionNumber: None\n"
            "  DatasetAcronym: Some(\"Y\")\n"
            "  Title: None\n"
            "  Title(Japanese): None\n");
}

TEST_F(DatasetCatalogueTest, MissingHeadersInOrder) {
  // Each row removes one more header; the list names the first missing one
  // of its five, the lookup needs only DatasetNumber.
  struct Case {
    std::vector<std::string> headers;
    std::string list_error;
    std::string info_error;  // empty: the lookup works
  };
  // DatasetID is checked before InstitutionName(Japanese), and that before Title(Japanese). A
  // missing DatasetNumber fails both calls; any other gap fails only the list.
  const Case cases[] = {
      {{"DatasetNumber", "DatasetID", "InstitutionName(Japanese)", "Title(Japanese)"},
       "DatasetAcronym column not found", ""},
      {{"DatasetID", "InstitutionName(Japanese)", "Title(Japanese)", "DatasetAcronym"},
       "DatasetNumber column not found", "DatasetNumber column not found"},
      {{"DatasetNumber", "DatasetID", "InstitutionName(Japanese)"}, "Title(Japanese) column not found", ""},
      {{"DatasetNumber", "DatasetID"}, "InstitutionName(Japanese) column not found", ""},
      {{"DatasetNumber"}, "DatasetID column not found", ""},
  };
  for (const auto& c : cases) {
    std::vector<FixtureCell> header_row(c.headers.begin(), c.headers.end());
    // Every cell holds "v" except DatasetNumber, which is set to "1" so that the lookup below
    // finds the row.
    std::vector<FixtureCell> data_row(c.headers.size(), FixtureCell("v"));
    for (std::size_t i = 0; i < c.headers.size(); ++i)
      if (c.headers[i] == "DatasetNumber") data_row[i] = "1";
    install({header_row, data_row});
    EXPECT_EQ(get_dataset_list(app).error(), c.list_error);
    auto info = get_dataset_info(app, "1");
    if (c.info_error.empty()) {
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ(info->title, std::nullopt);  // no Title header: only that field is null
    } else {
      EXPECT_EQ(info.error(), c.info_error);
    }
  }
}

// first_col 2 starts the table at column C. With two DatasetID headers, the rightmost column wins
// in both calls.
TEST_F(DatasetCatalogueTest, RightmostDuplicateHeaderAndShiftedRange) {
  // The range begins at column C; DatasetID appears twice.
  install({{"DatasetNumber", "DatasetID", "InstitutionName(Japanese)", "Title(Japanese)", "DatasetAcronym",
            "DatasetID"},
           {"1", "left", "", "", "", "right"}},
          2);
  auto list = get_dataset_list(app);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].dataset_id, "right");
  EXPECT_EQ(get_dataset_info(app, "1")->dataset_id, "right");
}

TEST_F(DatasetCatalogueTest, HeaderOnlyEmptyAndBrokenWorkbooks) {
  // A header row alone gives an empty list, and the lookup gives a not-found error.
  install({kHeaders});
  EXPECT_TRUE(numbers().empty());
  EXPECT_EQ(get_dataset_info(app, "1").error(), "Dataset not found for DatasetNumber: 1");

  // With no headers, each call reports its first missing column.
  install({});  // an empty first sheet
  EXPECT_EQ(get_dataset_list(app).error(), "DatasetID column not found");
  EXPECT_EQ(get_dataset_info(app, "1").error(), "DatasetNumber column not found");

  // Unsealing works, but the bytes are not a zip, so the failure comes from opening the workbook.
  install_bytes("not a workbook");
  EXPECT_EQ(get_dataset_list(app).error(), "Failed to open Excel file: the file is not an xlsx workbook (not a zip archive)");
  install_bytes(test::read_file(VELK_SOURCE_DIR "/tests/fixtures/xlsx/hand_no_sheets.xlsx"));
  EXPECT_EQ(get_dataset_info(app, "1").error(), "No sheets found in workbook");
  install_bytes(test::read_file(VELK_SOURCE_DIR "/tests/fixtures/xlsx/hostile_bad_xml.xlsx"));
  EXPECT_EQ(get_dataset_list(app).error().rfind("Failed to read worksheet: malformed XML in ", 0), 0u);

  // Bytes too short to unseal give the malformed-format text, and a failing resource folder passes
  // its own text on.
  app.write_resource("datasetdata.xlsx.enc", "short");
  EXPECT_EQ(get_dataset_list(app).error(), "暗号化ファイルのフォーマットが不正です");
  app.fail_resource_dir("no resource folder");
  EXPECT_EQ(get_dataset_info(app, "1").error(), "no resource folder");
}

// The router takes the number as a string under datasetNumber. A missing key gives an error naming
// it, and the number 7 is refused. The info answer is the JSON object, beginning with dataset_id.
TEST_F(DatasetCatalogueTest, ThroughTheRouter) {
  install({kHeaders, {"7", "JP-7", "", "", "", "", "", "", ""}});
  auto list = test::call_command(app, "get_dataset_list", nlohmann::json::object());
  ASSERT_TRUE(list && list->ok) << (list ? list->text : "declined");
  EXPECT_EQ(test::answer_value(*list)[0]["dataset_id"], "JP-7");
  auto info = test::call_command(app, "get_dataset_info", {{"datasetNumber", "7"}});
  ASSERT_TRUE(info && info->ok) << (info ? info->text : "declined");
  // The 20 characters are exactly the opening brace and the "dataset_id":"JP-7" pair.
  EXPECT_EQ(info->text.substr(0, 20), R"({"dataset_id":"JP-7")");
  auto missing = test::call_command(app, "get_dataset_info", nlohmann::json::object());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ok);
  EXPECT_NE(missing->text.find("datasetNumber"), std::string::npos) << missing->text;
  auto wrong_type = test::call_command(app, "get_dataset_info", {{"datasetNumber", 7}});
  ASSERT_TRUE(wrong_type);
  EXPECT_FALSE(wrong_type->ok);
}

}  // namespace
}  // namespace velk
