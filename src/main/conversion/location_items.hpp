// The red-list locality switches of a conversion: which locality items the
// converted workbook blanks in rows that match the red list, and the form in
// which the conversion prints them.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>

namespace velk {

/// The fourteen locality switches: true blanks that locality item in the
/// converted workbook for rows that match the red list.
struct LocationItems {
  bool continent = false;          // "大陸"
  bool water_area = false;         // "水域"
  bool island_group = false;       // "島群"
  bool island = false;             // "島"
  bool prefecture = false;         // "都道府県"
  bool municipality = false;       // "郡・市区町村"
  bool detailed_location = false;  // "詳細地名"
  bool original_location = false;  // "地名オリジナル表記"
  bool min_altitude = false;       // "最低海抜"
  bool max_altitude = false;       // "最高海抜"
  bool min_depth = false;          // "最浅水深"
  bool max_depth = false;          // "最深水深"
  bool mesh_code = false;          // "メッシュコード"
  bool lat_lon = false;            // "緯度・経度"

  bool operator==(const LocationItems&) const = default;
};

/// One switch of LocationItems: its field name, its JSON key (the page's
/// label) and where it lives in the record.
struct LocationItemField {
  std::string_view name;
  std::string_view key;
  bool LocationItems::*member;
};

/// The fourteen switches in field order.
const std::array<LocationItemField, 14>& location_item_fields();

/// The diagnostic form printed by the conversion:
/// "LocationItems { continent: false, water_area: true, ... lat_lon: false }".
std::string to_debug_text(const LocationItems& items);
std::ostream& operator<<(std::ostream& out, const LocationItems& items);

}  // namespace velk
