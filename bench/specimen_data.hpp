// Generated specimen-like data for the reader benchmarks: catalogue numbers,
// scientific and Japanese names, localities, coordinates and dates, about
// 15 bytes a cell, some repeating and some unique as in real collections.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace velk::bench {

inline constexpr const char* kScientific[] = {
    "Macaca fuscata", "Cervus nippon", "Ursus thibetanus", "Vulpes vulpes", "Lepus brachyurus",
    "Mogera imaizumii", "Sus scrofa", "Nyctereutes procyonoides", "Martes melampus", "Sciurus lis"};
inline constexpr const char* kJapanese[] = {"ニホンザル", "ニホンジカ", "ツキノワグマ", "キツネ", "ノウサギ",
                                            "アズマモグラ", "イノシシ", "タヌキ", "テン", "ニホンリス"};
inline constexpr const char* kPlaces[] = {"東京都台東区上野公園", "北海道札幌市中央区", "大阪府大阪市北区",
                                          "鹿児島県熊毛郡屋久島町", "長野県松本市安曇"};

enum class CellType { Text, Number };

/// The column's type: every sixth column holds numbers.
inline CellType cell_type(int col) { return col % 6 == 4 ? CellType::Number : CellType::Text; }

/// The text of a text cell.
inline std::string cell_value(long row, int col) {
  char buf[64];
  switch (col % 6) {
    case 0: std::snprintf(buf, sizeof buf, "NSMT-M-%07ld-%d", row, col); return buf;
    case 1: return kScientific[(row + col) % 10];
    case 2: return kJapanese[(row * 7 + col) % 10];
    case 3: std::snprintf(buf, sizeof buf, "%s%ld", kPlaces[(row + col) % 5], row % 97); return buf;
    case 5: std::snprintf(buf, sizeof buf, "20%02ld-%02ld-%02ld", row % 25, 1 + row % 12, 1 + row % 28); return buf;
    default: return {};
  }
}

/// The value of a number cell.
inline double cell_number(long row, int col) { return 35.0 + static_cast<double>((row * 31 + col) % 100000) / 100000.0; }

/// The current and the peak resident set size of this process, in KiB.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

/// Starts a new peak: VmHWM is reset to the current RSS.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace velk::bench
