-- The network's validation rules (table errorcheck of initial.db).
--
-- Each check script ("error") is a Lua expression that answers true when a row
-- breaks the rule; each repair script gives the cell's corrected text. What a
-- script sees:
--   value        the rule's cell: an integer ("20240105", "12"), a float
--                ("35.68", "1.5e3") or else the text; the empty text when the
--                row lacks the column
--   value_str    the same cell as text, always; text natives take this one
--   date_start / date_end           記録年月日（始め）/（終わり）: integer or text
--   elevation_min/_max, depth_min/_max  海抜・水深: float, or text when not a number
--   latitude, longitude, country_en, country_ja      always texts
--   is_valid_prefecture_ja/_en, prefecture_match      yes/no
--   dataset_InstitutionCode, dataset_DatasetAcronym, ...  only with a dataset chosen
--   every other cell of the row under its column name: _ENV["経度（十進数表記）"]
-- Every converted row holds every standard column, so these names are always
-- there except the dataset_ ones; reading a name that is not there is an
-- error, so scripts read those through pcall. The natives take exact kinds
-- (an integer never reaches a text parameter), so a script passes value_str to
-- a text native and guards numbers with math.type.
--
-- Codes: W wildcard rules (column "*"), R required, U unique, D dates,
-- N elevation and depth, G coordinates, M mesh code, P prefectures, C countries,
-- K Japanese names, T scientific names, Q counts, F fixed value lists, I dataset,
-- S silent.
-- Colours: red = must be corrected, yellow = please check, blue = corrected
-- automatically. A rule with an empty error_type is a silent repair.

-- Wildcard rules: evaluated once per column of every row, so each first
-- asks what its string methods can answer without a native: full-width
-- characters need a byte above 127, spreadsheet errors a "#", and a text
-- cannot have more characters than bytes.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(1, 1, '*', NULL, NULL, NULL,
 'is_latin1_column and value_str:find("[\128-\255]") ~= nil and contains_fullwidth(value)',
 'W001', '文字種エラー', 'red',
 '半角英数字で入力してください（全角文字が含まれています）', '全角文字が含まれています', NULL),
(2, 2, '*', NULL, NULL, NULL,
 'is_numeric_column and is_zero_string(value)',
 'W003', '値エラー', 'yellow',
 '0が入力されています。値が不明な場合は空欄にしてください', '0が入力されています', NULL),
(3, 3, '*', NULL, NULL, NULL,
 'value_str:find("#", 1, true) ~= nil and contains_excel_error(value)',
 'W004', '値エラー', 'red',
 'Excelのエラー値（#N/A など）が含まれています', 'Excelのエラー値が含まれています', NULL),
(4, 4, '*', NULL, NULL, NULL,
 'is_numeric_column and is_non_numeric(value)',
 'W005', '形式エラー', 'red',
 '数値で入力してください', '数値以外の文字が含まれています', NULL),
(5, 5, '*', NULL, NULL, NULL,
 '#value_str > max_length and (utf8.len(value_str) or 0) > max_length',
 'W007', '文字数エラー', 'red',
 '文字数が上限を超えています', '文字数が上限を超えています', NULL);

-- Required columns (the catalogue's mandatory ones): no check script; a
-- missing or empty cell is reported.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(10, 10, '管理ID', NULL, 1, NULL, NULL,
 'R001', '必須項目エラー', 'red', '管理IDが入力されていません', '管理IDが未入力', NULL),
(11, 11, '機関コード', NULL, 1, NULL, NULL,
 'R002', '必須項目エラー', 'red', '機関コードが入力されていません', '機関コードが未入力', NULL),
(12, 12, '機関名', NULL, 1, NULL, NULL,
 'R003', '必須項目エラー', 'red', '機関名が入力されていません', '機関名が未入力', NULL),
(13, 13, 'コレクションコード', NULL, 1, NULL, NULL,
 'R004', '必須項目エラー', 'red', 'コレクションコードが入力されていません', 'コレクションコードが未入力', NULL),
(14, 14, 'カタログ番号', NULL, 1, NULL, NULL,
 'R005', '必須項目エラー', 'red', 'カタログ番号が入力されていません', 'カタログ番号が未入力', NULL),
(15, 15, '記録の基礎', NULL, 1, NULL, NULL,
 'R006', '必須項目エラー', 'red', '記録の基礎が入力されていません', '記録の基礎が未入力', NULL),
(16, 16, '学名', NULL, 1, NULL, NULL,
 'R007', '必須項目エラー', 'red', '学名が入力されていません', '学名が未入力', NULL);

-- Identifiers must not repeat within a dataset: the specimen's catalogue
-- number and the record's management ID.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(20, 20, 'カタログ番号', NULL, NULL, 1, NULL,
 'U001', '重複エラー', 'red', 'カタログ番号が他の行と重複しています', 'カタログ番号の重複', NULL),
(21, 21, '管理ID', NULL, NULL, 1, NULL,
 'U002', '重複エラー', 'red', '管理IDが他の行と重複しています', '管理IDの重複', NULL);

-- Dates: YYYYMMDD, with ** for an unknown month or day.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(30, 30, '記録年月日（始め）', NULL, NULL, NULL,
 'not is_valid_date_format(value_str)',
 'D001', '形式エラー', 'red',
 '記録年月日（始め）はYYYYMMDD形式（不明な月日は**）で入力してください', '記録年月日（始め）の形式が不正', NULL),
(31, 31, '記録年月日（始め）', NULL, NULL, NULL,
 'string.find(value_str, "^%d%d%d%d%d%d%d%d$") ~= nil and is_valid_date(value_str)',
 'D002', '日付エラー', 'red',
 '記録年月日（始め）が存在しない日付です', '記録年月日（始め）が存在しない日付', NULL),
(32, 32, '記録年月日（始め）', NULL, NULL, NULL,
 'date_start ~= "" and is_future_date(date_start, current_date)',
 'D003', '日付エラー', 'red',
 '記録年月日（始め）が未来の日付です', '記録年月日（始め）が未来の日付', NULL),
(33, 33, '記録年月日（終わり）', NULL, NULL, NULL,
 'not is_valid_date_format(value_str)',
 'D004', '形式エラー', 'red',
 '記録年月日（終わり）はYYYYMMDD形式（不明な月日は**）で入力してください', '記録年月日（終わり）の形式が不正', NULL),
(34, 34, '記録年月日（終わり）', NULL, NULL, NULL,
 'string.find(value_str, "^%d%d%d%d%d%d%d%d$") ~= nil and is_valid_date(value_str)',
 'D005', '日付エラー', 'red',
 '記録年月日（終わり）が存在しない日付です', '記録年月日（終わり）が存在しない日付', NULL),
(35, 35, '記録年月日（終わり）', NULL, NULL, NULL,
 'math.type(value) ~= "float" and value_str ~= "" and is_future_date(value, current_date)',
 'D006', '日付エラー', 'red',
 '記録年月日（終わり）が未来の日付です', '記録年月日（終わり）が未来の日付', NULL),
(36, 36, '記録年月日（始め）', NULL, NULL, NULL,
 'is_date_range_invalid(date_start, date_end)',
 'D007', '整合性エラー', 'red',
 '記録年月日（始め）が記録年月日（終わり）より後の日付になっています', '記録年月日の始めと終わりが逆転', NULL),
(37, 37, '記録年月日（始め）', NULL, NULL, NULL,
 'math.type(date_start) == "integer" and date_start < 17000101',
 'D008', '日付の確認', 'yellow',
 '記録年月日（始め）が1700年より前です。入力内容を確認してください', '記録年月日が1700年より前', NULL);

INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(38, 38, '同定年月日', NULL, NULL, NULL,
 'not is_valid_date_format(value_str)',
 'D009', '形式エラー', 'red',
 '同定年月日はYYYYMMDD形式（不明な月日は**）で入力してください', '同定年月日の形式が不正', NULL),
(39, 39, '同定年月日', NULL, NULL, NULL,
 'value_str ~= "" and math.type(value) ~= "float" and is_date_range_invalid(date_start, value)',
 'D010', '日付の確認', 'yellow',
 '同定年月日が記録年月日（始め）より前の日付です。入力内容を確認してください', '同定年月日が記録年月日より前', NULL);

-- Elevation (m above sea level) and depth (m below the surface).
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(40, 40, '最低海抜', NULL, NULL, NULL,
 'math.type(elevation_min) == "float" and (elevation_min < -500 or elevation_min > 9000)',
 'N001', '範囲エラー', 'red',
 '最低海抜は-500から9000（m）の範囲で入力してください', '最低海抜が範囲外', NULL),
(41, 41, '最高海抜', NULL, NULL, NULL,
 'math.type(elevation_max) == "float" and (elevation_max < -500 or elevation_max > 9000)',
 'N002', '範囲エラー', 'red',
 '最高海抜は-500から9000（m）の範囲で入力してください', '最高海抜が範囲外', NULL),
(42, 42, '最低海抜', NULL, NULL, NULL,
 'is_numeric_range_invalid(elevation_min, elevation_max)',
 'N003', '整合性エラー', 'red',
 '最低海抜が最高海抜より大きくなっています', '最低海抜と最高海抜が逆転', NULL),
(43, 43, '最浅水深', NULL, NULL, NULL,
 'math.type(depth_min) == "float" and (depth_min < 0 or depth_min > 11000)',
 'N004', '範囲エラー', 'red',
 '最浅水深は0から11000（m）の範囲で入力してください', '最浅水深が範囲外', NULL),
(44, 44, '最深水深', NULL, NULL, NULL,
 'math.type(depth_max) == "float" and (depth_max < 0 or depth_max > 11000)',
 'N005', '範囲エラー', 'red',
 '最深水深は0から11000（m）の範囲で入力してください', '最深水深が範囲外', NULL),
(45, 45, '最浅水深', NULL, NULL, NULL,
 'is_numeric_range_invalid(depth_min, depth_max)',
 'N006', '整合性エラー', 'red',
 '最浅水深が最深水深より大きくなっています', '最浅水深と最深水深が逆転', NULL);

-- Coordinates in decimal degrees, and the grid square code.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(50, 50, '緯度（十進数表記）', NULL, NULL, NULL,
 'math.type(value) ~= nil and (value < -90 or value > 90)',
 'G001', '範囲エラー', 'red',
 '緯度（十進数表記）は-90から90の範囲で入力してください', '緯度が範囲外', NULL),
(51, 51, '経度（十進数表記）', NULL, NULL, NULL,
 'math.type(value) ~= nil and (value < -180 or value > 180)',
 'G002', '範囲エラー', 'red',
 '経度（十進数表記）は-180から180の範囲で入力してください', '経度が範囲外', NULL),
(52, 52, '緯度（十進数表記）', NULL, NULL, NULL,
 '(latitude == "") ~= (longitude == "")',
 'G003', '整合性エラー', 'red',
 '緯度と経度は両方とも入力してください', '緯度・経度の片方のみ入力', NULL),
(53, 53, '緯度（十進数表記）', NULL, NULL, NULL,
 'country_ja == "日本" and math.type(value) ~= nil and math.type(_ENV["経度（十進数表記）"]) ~= nil and (value < 20 or value > 46 or _ENV["経度（十進数表記）"] < 122 or _ENV["経度（十進数表記）"] > 154)',
 'G004', '座標の確認', 'yellow',
 '国が日本ですが、緯度・経度が日本の範囲外です。入力内容を確認してください', '座標が日本の範囲外', NULL),
(54, 54, '座標の誤差（m）', NULL, NULL, NULL,
 'math.type(value) ~= nil and value <= 0',
 'G005', '範囲エラー', 'red',
 '座標の誤差（m）は0より大きい数値で入力してください', '座標の誤差が0以下', NULL),
(55, 55, 'メッシュコード', NULL, NULL, NULL,
 'value_str ~= "" and not (string.find(value_str, "^%d+$") ~= nil and (#value_str == 4 or #value_str == 6 or #value_str == 8 or #value_str == 9 or #value_str == 10))',
 'M001', '形式エラー', 'red',
 'メッシュコードは4・6・8・9・10桁の数字で入力してください', 'メッシュコードの桁数が不正', NULL);

-- Prefectures: the Japanese and the romanised column, and their agreement.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(60, 60, '都道府県（日本語）', NULL, NULL, NULL,
 'is_valid_prefecture_ja == false',
 'P001', '値エラー', 'red',
 '都道府県（日本語）が正しい都道府県名ではありません', '都道府県名（日本語）が不正', NULL),
(61, 61, '都道府県', NULL, NULL, NULL,
 'is_valid_prefecture_en == false',
 'P002', '値エラー', 'red',
 '都道府県が正しい都道府県名（ローマ字）ではありません', '都道府県名（ローマ字）が不正', NULL),
(62, 62, '都道府県（日本語）', NULL, NULL, NULL,
 'prefecture_match == false',
 'P003', '整合性エラー', 'yellow',
 '都道府県と都道府県（日本語）が一致しません', '都道府県と都道府県（日本語）の不一致', NULL),
(63, 63, '都道府県（日本語）', NULL, NULL, NULL,
 'contains_non_kanji((string.gsub(value_str, "／", "")))',
 'P004', '文字種エラー', 'yellow',
 '都道府県（日本語）は漢字で入力してください（複数の場合は「／」で区切ります）', '都道府県（日本語）に漢字以外の文字', NULL),
(64, 64, '都道府県（日本語）', NULL, NULL, NULL,
 'country_ja == "日本" and value_str == ""',
 'P005', '入力の確認', 'yellow',
 '国が日本の記録です。都道府県（日本語）を入力してください', '日本の記録で都道府県（日本語）が未入力', NULL);

-- Countries: the Japanese and the English name must agree for Japan.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(70, 70, '国', NULL, NULL, NULL,
 'country_ja == "日本" and country_en ~= "" and country_en ~= "Japan"',
 'C001', '整合性エラー', 'red',
 '国（日本語）が「日本」ですが、国が「Japan」ではありません', '国と国（日本語）の不一致', NULL),
(71, 71, '国（日本語）', NULL, NULL, NULL,
 'country_en == "Japan" and country_ja ~= "" and country_ja ~= "日本"',
 'C002', '整合性エラー', 'red',
 '国が「Japan」ですが、国（日本語）が「日本」ではありません', '国（日本語）と国の不一致', NULL),
(72, 72, '国コード', NULL, NULL, NULL,
 'value_str ~= "" and string.find(value_str, "^%u%u$") == nil',
 'C003', '形式エラー', 'red',
 '国コードはISO 3166-1の2文字の英大文字で入力してください', '国コードの形式が不正', NULL),
(73, 73, '国コード', NULL, NULL, NULL,
 'country_ja == "日本" and value_str ~= "" and value_str ~= "JP"',
 'C004', '整合性エラー', 'yellow',
 '国（日本語）が「日本」ですが、国コードが「JP」ではありません', '国コードと国（日本語）の不一致', NULL);

-- Japanese names are written in katakana; look-alike characters are mended.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(80, 80, '和名', NULL, NULL, NULL,
 'contains_non_hiragana(value_str) and contains_non_katakana((string.gsub(fix_common_mistakes(value_str), "二", "ニ")))',
 'K001', '文字種エラー', 'red',
 '和名はカタカナで入力してください', '和名にカタカナ以外の文字', NULL),
(81, 81, '和名', NULL, NULL, NULL,
 'value_str ~= "" and not contains_non_hiragana(value_str)',
 'K002', '文字種エラー', 'yellow',
 '和名がひらがなで入力されています。カタカナで入力してください', '和名がひらがな', NULL),
(82, 82, '和名', NULL, NULL, NULL,
 'contains_common_mistakes(value_str) and contains_non_hiragana(value_str)',
 'K003', '自動修正', 'blue',
 '和名の「へ」（ひらがな）または「工」（漢字）をカタカナに修正しました', '和名の類似文字を修正', 'fix_common_mistakes(value_str)'),
(83, 83, '和名', NULL, NULL, NULL,
 'contains_ni(value_str) and contains_non_hiragana(value_str)',
 'K004', '文字の確認', 'yellow',
 '和名に漢字の「二」が含まれています。カタカナの「ニ」ではありませんか', '和名に漢字の「二」', NULL);

-- Scientific names, counts, publication flags and the chosen dataset.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(90, 90, '学名', NULL, NULL, NULL,
 'value_str ~= "" and string.find(value_str, "^%u%l+") == nil',
 'T001', '形式エラー', 'yellow',
 '学名は大文字で始まる属名から入力してください', '学名の書式が不正', NULL),
(91, 91, '個体数', NULL, NULL, NULL,
 'math.type(value) == "integer" and value <= 0',
 'Q001', '範囲エラー', 'red',
 '個体数は1以上の整数で入力してください', '個体数が0以下', NULL),
(92, 92, '個体数', NULL, NULL, NULL,
 'math.type(value) == "float"',
 'Q002', '形式エラー', 'red',
 '個体数は整数で入力してください', '個体数が整数でない', NULL),
(93, 93, 'GBIF公開フラグ', NULL, NULL, NULL,
 'value_str ~= "" and value_str ~= "公開" and value_str ~= "非公開"',
 'F001', '値エラー', 'red',
 'GBIF公開フラグは「公開」または「非公開」で入力してください', 'GBIF公開フラグが不正', NULL),
(94, 94, 'ジャパンサーチ公開フラグ', NULL, NULL, NULL,
 'value_str ~= "" and value_str ~= "公開" and value_str ~= "非公開"',
 'F002', '値エラー', 'red',
 'ジャパンサーチ公開フラグは「公開」または「非公開」で入力してください', 'ジャパンサーチ公開フラグが不正', NULL),
(97, 97, '記録の基礎', NULL, NULL, NULL,
 'value_str ~= "" and value_str ~= "PreservedSpecimen" and value_str ~= "FossilSpecimen" and value_str ~= "LivingSpecimen" and value_str ~= "MaterialSample" and value_str ~= "HumanObservation" and value_str ~= "MachineObservation" and value_str ~= "MaterialCitation"',
 'F003', '値エラー', 'red',
 '記録の基礎はPreservedSpecimenなどの決められた値で入力してください', '記録の基礎が不正', NULL),
(95, 95, '機関コード', NULL, NULL, NULL,
 'local chosen, code = pcall(function() return dataset_InstitutionCode end)
return chosen and code ~= "" and value_str ~= "" and value_str ~= code',
 'I001', '整合性エラー', 'yellow',
 '機関コードが選択したデータセットの機関コードと一致しません', '機関コードがデータセットと不一致', NULL),
(96, 96, 'コレクションコード', NULL, NULL, NULL,
 'local chosen, acronym = pcall(function() return dataset_DatasetAcronym end)
return chosen and acronym ~= "" and value_str ~= acronym',
 'I002', '自動修正', 'blue',
 'コレクションコードを選択したデータセットの略称に置き換えました', 'コレクションコードをデータセットの略称に修正', 'dataset_DatasetAcronym');

-- Silent repairs: an empty error_type; the cell is mended and nothing reported.
INSERT INTO errorcheck (PK_UID, ID, "column", length, required, "unique", error, error_code, error_type, color, message, summary, repair_script) VALUES
(100, 100, '国（日本語）', NULL, NULL, NULL,
 'value_str == "" and country_en == "Japan"',
 'S001', '', '', '', NULL, '"日本"'),
(101, 101, '国', NULL, NULL, NULL,
 'value_str == "" and country_ja == "日本"',
 'S002', '', '', '', NULL, '"Japan"'),
(102, 102, '学名', NULL, NULL, NULL,
 'string.find(value_str, "  ", 1, true) ~= nil',
 'S003', '', '', '', NULL, '(string.gsub(value_str, " +", " "))'),
(103, 103, '機関コード', NULL, NULL, NULL,
 'local chosen, code = pcall(function() return dataset_InstitutionCode end)
return chosen and code ~= "" and value_str == ""',
 'S004', '', '', '', NULL, 'dataset_InstitutionCode');
