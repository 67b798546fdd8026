// Names of the network's standard columns and the error codes of the shipped
// rules that the code itself looks for. The converted workbook, the row
// builder, the validator's scopes and the red-list check must agree on every
// byte of these, so each is spelt once here.
#pragma once

#include <string_view>

namespace velk {

inline constexpr std::string_view kDatasetNumberColumn = "データセット管理番号";
inline constexpr std::string_view kCollectionCodeColumn = "コレクションコード";
inline constexpr std::string_view kInstitutionCodeColumn = "機関コード";
inline constexpr std::string_view kInstitutionNameColumn = "機関名";
inline constexpr std::string_view kInstitutionNameJapaneseColumn = "機関名（日本語）";
inline constexpr std::string_view kDateStartColumn = "記録年月日（始め）";
inline constexpr std::string_view kDateEndColumn = "記録年月日（終わり）";
inline constexpr std::string_view kRomanisedPrefectureColumn = "都道府県";
inline constexpr std::string_view kJapanesePrefectureColumn = "都道府県（日本語）";
inline constexpr std::string_view kCountryColumn = "国";
inline constexpr std::string_view kJapaneseCountryColumn = "国（日本語）";
inline constexpr std::string_view kRedSpeciesColumn = "レッドデータ確認種";

/// Full-width characters in a half-width column.
inline constexpr std::string_view kFullWidthErrorCode = "W001";
/// A zero where a number is expected (a warning).
inline constexpr std::string_view kZeroValueErrorCode = "W003";
inline constexpr std::string_view kValueErrorCode = "W004";
inline constexpr std::string_view kFormatErrorCode = "W005";
/// More characters than the column allows.
inline constexpr std::string_view kLengthErrorCode = "W007";

}  // namespace velk
