// Reading a large part (a worksheet, the shared-string table) on several
// threads: the part is inflated on one (ZipEntryReader::read_ahead), cut
// into pieces that each begin with the start tag of one of its repeated
// elements (a row, a string), and the pieces are parsed on the others, each
// into a partial result of its own, which are joined in order.
//
// The cut is found by a look at the bytes for the tag (say "<row"), which
// text, a comment, a CDATA section or a processing instruction could also
// hold. So a cut is only believed once proved: the parse of the piece before
// it must end exactly where the parse of each later piece was made to begin,
// between two tokens, with the same elements open, the same namespace
// declarations in scope and the handler in the state it is assumed in there
// (between rows). Then the parse of every piece is the one a single parse of
// the whole part makes over the same bytes. The first piece, the head of the
// part up to the first cut, is parsed before any other, and where it ends is
// where every other piece begins.
//
// Whenever the pieces cannot give what one parse gives (a cut disproved, a
// piece that depends on the one before it, any error of the part, a read
// error) the read in pieces gives up and the caller reads the part on one
// thread, which then gives the exact outcome, errors and their places
// included. At most a bounded number of pieces are held at once, so memory
// does not grow with the part, and the buffers of pieces parsed are filled
// again with later ones (fresh pages cost a fault each, dear here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/xlsx/reader/xlsx_options.hpp"
#include "platform/xml/xml_stream.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

/// What a read in pieces does with its pieces.
class PieceWork {
 public:
  virtual ~PieceWork() = default;
  /// Whether a piece may begin at `tag`, the bytes from a candidate start
  /// tag on (at least its whole tag when it fits in 512 bytes, else up to
  /// the end of the part). Only a guess: the parse proves it.
  virtual bool may_begin(std::string_view tag) const = 0;
  /// Parses piece `index` (0 is the head) from `start` (null for the head)
  /// with parse_xml_piece, keeping its partial result for join(); fails
  /// also when its handler does not end in the state a piece begins in
  /// (unless `last`). Called on any thread, for several pieces at once.
  /// `bytes` may be spent; its buffer is then used for a later piece.
  virtual Result<XmlPieceState> parse(std::size_t index, std::string& bytes, const XmlPieceState* start,
                                      bool last) = 0;
  /// Joins piece `index` to those before it; called in order, one at a
  /// time (on a thread of the read's own but the head's, which the calling
  /// thread joins). False: the pieces cannot give what one parse gives.
  virtual bool join(std::size_t index) = 0;
};

/// The partial results of the pieces parsed but not yet joined, kept by
/// piece index; parse() threads put, the joining thread takes.
template <class Partial>
class ParsedPieces {
 public:
  void put(std::size_t index, std::unique_ptr<Partial> partial) {
    std::lock_guard lock(mutex_);
    pieces_[index] = std::move(partial);
  }
  /// The result of piece `index`, taken out; null when it is not parsed yet.
  std::unique_ptr<Partial> take(std::size_t index) {
    std::lock_guard lock(mutex_);
    const auto found = pieces_.find(index);
    if (found == pieces_.end()) return nullptr;
    std::unique_ptr<Partial> partial = std::move(found->second);
    pieces_.erase(found);
    return partial;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::unique_ptr<Partial>> pieces_;
};

/// How a read in pieces is done.
struct PieceSplit {
  unsigned threads = 1;         ///< parsing threads (the inflating one besides)
  std::size_t piece_bytes = 0;  ///< a piece holds at least this many bytes, the last excepted
};

/// How a part declared `declared_bytes` long is read as `parallel` asks;
/// nullopt for a part to read on one thread. The one place where the reader
/// learns how many threads it may take.
std::optional<PieceSplit> piece_split(const XlsxParallelRead& parallel, std::uint64_t declared_bytes);

/// Reads the entry of `reader` in pieces, each cut before `tag` (an element's
/// name after '<'): true when every piece was parsed and joined; false when
/// the part is to be read on one thread instead (`reader` is then spent).
/// Answers the pieces read in `pieces`.
bool read_in_pieces(ZipEntryReader& reader, std::string_view tag, const PieceSplit& split, PieceWork& work,
                    std::size_t& pieces);

}  // namespace velk
