/*
 * Maps each of the fourteen LocationItems switches to its field name and its key through a member
 * pointer. Code can then walk every switch in one loop instead of naming each field, as
 * to_debug_text does.
 */
#include "main/conversion/location_items.hpp"

namespace velk {

const std::array<LocationItemField, 14>& location_item_fields() {
  // The table is built once, on the first call, under C++'s thread-safe static initialisation; the
  // returned reference stays valid for the rest of the program.
  static const std::array<LocationItemField, 14> fields{{
      {"continent", "大陸", &LocationItems::continent},
      {"water_area", "水域", &LocationItems::water_area},
      {"island_group", "島群", &LocationItems::island_group},
      {"island", "島", &LocationItems::island},
      {"prefecture", "都道府県", &LocationItems::prefecture},
      {"municipality", "郡・市区町村", &LocationItems::municipality},
      {"detailed_location", "詳細地名", &LocationItems::detailed_location},
      {"original_location", "地名オリジナル表記", &LocationItems::original_location},
      {"min_altitude", "最低海抜", &LocationItems::min_altitude},
      {"max_altitude", "最高海抜", &LocationItems::max_altitude},
      {"min_depth", "最浅水深", &LocationItems::min_depth},
      {"max_depth", "最深水深", &LocationItems::max_depth},
      {"mesh_code", "メッシュコード", &LocationItems::mesh_code},
      {"lat_lon", "緯度・経度", &LocationItems::lat_lon},
  }};
  return fields;
}

std::string to_debug_text(const LocationItems& items) {
  std::string text = "LocationItems { ";
  bool first = true;
  for (const auto& field : location_item_fields()) {
    if (!first) text += ", ";
    first = false;
    text += field.name;
    text += ": ";
    // The switch is read through its member pointer, and each one prints as "true" or "false"
    // after its field name.
    text += items.*field.member ? "true" : "false";
  }
  text += " }";
  return text;
}

std::ostream& operator<<(std::ostream& out, const LocationItems& items) { return out << to_debug_text(items); }

}  // namespace velk
