// The shared-string table of a workbook: read whole for a sheet's range, or
// only the strings its first row holds, and what the sheet reader needs to
// know of it to decide a cell. Also the collector of rich texts, of which a
// shared string (<si>) and an inline string (<is>) are made alike.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/grid/text_arena.hpp"
#include "platform/xlsx/reader/xlsx_options.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

/// Reads the shared-string table of `part`: a large one in pieces on
/// several threads as `parallel` asks, which gives the same table and the
/// same errors as reading it on one. Answers in `pieces` how many pieces
/// that was, 0 for a read on one thread.
Result<std::shared_ptr<const SharedTexts>> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                                                const XlsxLimits& limits,
                                                                const XlsxParallelRead& parallel,
                                                                std::size_t& pieces);

/// Of a shared-string table, how many strings it holds and the texts of
/// some of them, by index.
struct SharedStringPicks {
  std::size_t count = 0;
  std::map<std::uint32_t, std::string> texts;
  std::vector<bool> empty;  ///< per string: its text is empty
};

/// What the sheet reader needs of the shared strings to decide a cell: how
/// many there are and whether one is empty (an empty one holds no value).
struct SharedStringFacts {
  std::size_t count = 0;
  const SharedTexts* texts = nullptr;        ///< the whole table, when it was read
  const std::vector<bool>* empty = nullptr;  ///< else a flag per string
  bool is_empty(std::uint32_t index) const { return texts ? texts->at(index).empty() : (*empty)[index]; }
};

/// Parses the shared-string table at `part` as read_shared_strings does
/// (failing where it fails; a missing part holds no string), building only
/// the texts of the strings for which `keep` answers true.
Result<SharedStringPicks> pick_shared_strings(const ZipArchive& zip, const std::string& part, const XlsxLimits& limits,
                                              const std::function<bool(std::uint32_t)>& keep);

/// The text of a rich-text container (a shared string's <si>, an inline
/// string's <is>): its <t> pieces joined, those inside phonetic runs <rPh>
/// left out. Fed the container's inner element events.
struct RichTextCollector {
  std::string text;
  int phonetic_depth = 0;
  bool in_text = false;

  void reset() {
    text.clear();
    phonetic_depth = 0;
    in_text = false;
  }
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_depth;
    else if (name == "t" && phonetic_depth == 0) in_text = true;
  }
  void end(std::string_view name) {
    if (name == "rPh") --phonetic_depth;
    else if (name == "t") in_text = false;
  }
  void append(std::string_view piece) {
    if (in_text) text.append(piece);
  }
};

}  // namespace velk
