#include "platform/xlsx/reader/shared_strings.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "platform/xlsx/reader/piece_reader.hpp"
#include "platform/xml/xml_stream.hpp"

namespace velk {
namespace {

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedTexts& out) : out_(out) {}

  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }

  void on_start(std::string_view name, const char** attrs) override {
    if (name == "si") {
      in_item_ = true;
      rich_.reset();
    } else if (in_item_) {
      rich_.start(name);
    } else if (name == "sst") {
      // The declared count only sizes the table; a lying count costs at
      // most this much.
      if (const char* count = find_attr(attrs, "uniqueCount"))
        out_.refs.reserve(std::min<std::size_t>(std::strtoull(count, nullptr, 10), std::size_t{1} << 20));
    }
  }
  void on_end(std::string_view name) override {
    if (name == "si") {
      in_item_ = false;
      out_.refs.push_back(out_.arena.add(rich_.text));
    } else if (in_item_) {
      rich_.end(name);
    }
  }
  void on_text(std::string_view text) override {
    if (in_item_) rich_.append(text);
  }

  // Whether the handler stands between strings, as it begins.
  bool between_items() const { return !in_item_; }

 private:
  SharedTexts& out_;
  RichTextCollector rich_;
  bool in_item_ = false;
};

// The shared-string table as the first-row scan needs it: every item
// counted as SharedStringsHandler counts it (one per <si> end) and whether
// its text is empty, the text built only of the items `keep` asks for. An
// item's text is decided from its last <si> start on, so collecting starts
// there; nested items (which pass an inner item's text on to the outer one)
// are always collected.
class SharedStringPicker : public XmlHandler {
 public:
  SharedStringPicker(const std::function<bool(std::uint32_t)>& keep, SharedStringPicks& out)
      : keep_(keep), out_(out) {
    set_skimming(true);
  }

  bool reads_namespace(std::string_view uri) const override { return is_spreadsheet_namespace(uri); }

  // Between items, the items of the plain shape writers save, <si><t>text
  // </t></si> (or <t xml:space="preserve">) with a text that needs no
  // decoding, are taken straight from the bytes.
  std::size_t skim(std::string_view bytes) override {
    constexpr std::string_view kOpen = "<si><t>";
    constexpr std::string_view kOpenPreserve = "<si><t xml:space=\"preserve\">";
    constexpr std::string_view kClose = "</t></si>";
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    std::size_t taken = 0;
    for (;;) {
      while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
      const std::string_view rest(p, static_cast<std::size_t>(end - p));
      if (rest.starts_with(kOpen)) {
        p += kOpen.size();
      } else if (rest.starts_with(kOpenPreserve)) {
        p += kOpenPreserve.size();
      } else {
        return taken;
      }
      const char* text = p;
      while (p < end && *p != '<' && *p != '&' && *p != '\r') ++p;
      if (static_cast<std::size_t>(end - p) < kClose.size() || std::memcmp(p, kClose.data(), kClose.size()) != 0)
        return taken;
      const std::string_view item(text, static_cast<std::size_t>(p - text));
      p += kClose.size();
      if (keep_(index())) out_.texts[index()] = std::string(item);
      out_.empty.push_back(item.empty());
      ++out_.count;
      taken = static_cast<std::size_t>(p - begin);
    }
  }

  void on_start(std::string_view name, const char**) override {
    if (name == "si") {
      ++depth_;
      set_skimming(false);
      in_item_ = true;
      rich_.reset();
      collect_ = depth_ > 1 || keep_(index());
      has_text_ = false;
    } else if (in_item_) {
      rich_.start(name);
    }
  }
  void on_end(std::string_view name) override {
    if (name == "si") {
      --depth_;
      set_skimming(depth_ == 0);
      in_item_ = false;
      if (collect_ && keep_(index())) out_.texts[index()] = rich_.text;
      out_.empty.push_back(collect_ ? rich_.text.empty() : !has_text_);
      ++out_.count;
    } else if (in_item_) {
      rich_.end(name);
    }
  }
  void on_text(std::string_view text) override {
    if (!in_item_) return;
    if (collect_) {
      rich_.append(text);
    } else if (rich_.in_text && !text.empty()) {
      has_text_ = true;  // what the text would hold is not built
    }
  }

 private:
  std::uint32_t index() const { return static_cast<std::uint32_t>(out_.count); }

  const std::function<bool(std::uint32_t)>& keep_;
  SharedStringPicks& out_;
  RichTextCollector rich_;
  int depth_ = 0;
  bool in_item_ = false;
  bool collect_ = false;
  bool has_text_ = false;
};

// The table read in pieces of whole strings (piece_reader.hpp), each into a
// table of its own, joined in order into `whole`.
class SharedStringPieces : public PieceWork {
 public:
  SharedStringPieces(const std::string& part, SharedTexts& whole) : part_(part), whole_(whole) {}

  bool may_begin(std::string_view) const override { return true; }

  Result<XmlPieceState> parse(std::size_t index, std::string& bytes, const XmlPieceState* start,
                              bool last) override {
    auto table = std::make_unique<SharedTexts>();
    SharedStringsHandler handler(*table);
    auto end = parse_xml_piece(bytes, part_, handler, start, last);
    if (!end) return end;
    if (!last && !handler.between_items()) return fail("a piece of the shared strings ends inside a string");
    pieces_.put(index, std::move(table));
    return end;
  }

  bool join(std::size_t index) override {
    std::unique_ptr<SharedTexts> piece = pieces_.take(index);
    if (!piece) return false;
    const std::uint64_t base = whole_.arena.append(std::move(piece->arena));
    for (const std::uint64_t ref : piece->refs) whole_.refs.push_back(TextArena::moved(ref, base));
    return true;
  }

 private:
  const std::string& part_;
  SharedTexts& whole_;
  ParsedPieces<SharedTexts> pieces_;
};

}  // namespace

Result<std::shared_ptr<const SharedTexts>> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                                                const XlsxLimits& limits,
                                                                const XlsxParallelRead& parallel,
                                                                std::size_t& pieces) {
  pieces = 0;
  const auto index = zip.find(part);
  if (!index) return std::make_shared<const SharedTexts>();
  if (const auto split = piece_split(parallel, zip.declared_size(*index))) {
    auto reader = zip.open_entry(*index, limits.large_part());
    if (reader) {
      auto table = std::make_shared<SharedTexts>();
      SharedStringPieces work(part, *table);
      if (read_in_pieces(*reader, "si", *split, work, pieces)) return std::shared_ptr<const SharedTexts>(std::move(table));
      pieces = 0;
    }
  }
  auto table = std::make_shared<SharedTexts>();
  auto reader = zip.open_entry(*index, limits.large_part());
  if (!reader) return std::move(reader).take_error();
  SharedStringsHandler handler(*table);
  VELK_TRY(parse_xml(*reader, handler));
  return std::shared_ptr<const SharedTexts>(std::move(table));
}

Result<SharedStringPicks> pick_shared_strings(const ZipArchive& zip, const std::string& part, const XlsxLimits& limits,
                                              const std::function<bool(std::uint32_t)>& keep) {
  SharedStringPicks picks;
  const auto index = zip.find(part);
  if (!index) return picks;
  auto reader = zip.open_entry(*index, limits.large_part());
  if (!reader) return std::move(reader).take_error();
  SharedStringPicker handler(keep, picks);
  VELK_TRY(parse_xml(*reader, handler, true));
  return picks;
}

}  // namespace velk
