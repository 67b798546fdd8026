// The streaming XML tokenizer for UTF-8 parts.
//
// Worksheets are large and their markup dense (three elements per inline
// string cell), so the reader parses them with this tokenizer, which works
// on the inflated buffer in place and copies only what needs decoding. It
// checks what a well-formed document needs (one root element, matching end
// tags, quoted attributes, known entities, valid UTF-8, allowed characters)
// and normalises line ends as XML does. Parts in another encoding go to
// expat (expat_stream.hpp).
#include "platform/xml/xml_stream.hpp"

#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/text/decoders.hpp"
#include "platform/text/utf8_writer.hpp"
#include "platform/xml/expat_stream.hpp"
#include "platform/xml/xml_namespaces.hpp"

namespace velk {
namespace {

// Reads begin small and double up to kReadSize, so that the many small parts
// of a package (relationships, styles) do not each cost a large zeroed buffer;
// a part declared smaller than the first read is read at its size.
constexpr std::size_t kLeastReadSize = 1 << 9;
constexpr std::size_t kFirstReadSize = 1 << 14;
constexpr std::size_t kReadSize = 1 << 18;

// The first read of a part declared `declared` bytes long (0: not declared).
// A false declaration costs only more reads: they double from there.
std::size_t first_read_size(std::uint64_t declared) {
  if (declared == 0) return kFirstReadSize;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(declared, kLeastReadSize, kFirstReadSize));
}
constexpr std::size_t kMaxToken = std::size_t{4} << 20;  // one tag, comment or CDATA section at most
constexpr int kMaxDepth = 256;
// Reads inflated ahead of the parse when it reads ahead, and the reads
// done before it starts to.
constexpr std::size_t kReadsAhead = 8;
constexpr std::size_t kReadsBeforeAhead = 2;
// Elements a handler skims are at most this deep (row, cell, inline string,
// text).
constexpr std::size_t kSkimDepth = 4;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\''; }

// Whether `text` is the XML declaration's "utf-8" in any letter case.
bool is_utf8_name(std::string_view text) {
  if (text.size() != 5) return false;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "utf-8";
}

// Characters XML forbids: controls other than TAB, LF and CR. Eight bytes
// at a time: only words holding some byte below 0x20 are looked at closely.
bool has_forbidden_control(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (((word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      const auto u = static_cast<unsigned char>(s[k]);
      if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) return true;
    }
  }
  for (; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) return true;
  }
  return false;
}

// Line ends in `s` (memchr is far faster than a byte loop on long lines).
std::uint64_t count_newlines(std::string_view s) {
  std::uint64_t count = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

// Bytes at the end of `s` that begin a UTF-8 sequence cut off by the buffer.
std::size_t incomplete_tail(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto u = static_cast<unsigned char>(s[s.size() - back]);
    if (u < 0x80) return 0;
    if (u >= 0xC0) {
      const std::size_t length = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      return length > back ? back : 0;
    }
  }
  return 0;
}

bool valid_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

class Tokenizer {
 public:
  Tokenizer(ZipEntryReader& reader, XmlHandler& handler, bool read_ahead)
      : reader_(&reader),
        name_(reader.name()),
        handler_(handler),
        read_ahead_(read_ahead),
        read_size_(first_read_size(reader.declared_size())),
        scope_(handler) {
    reserve_tag_buffers();
  }

  // A piece of a document held whole in `bytes` (see parse_xml_piece).
  Tokenizer(std::string bytes, const std::string& name, XmlHandler& handler)
      : reader_(nullptr), name_(name), handler_(handler), read_ahead_(false), scope_(handler) {
    buf_ = std::move(bytes);
    eof_ = true;
    reserve_tag_buffers();
  }

  Result<void> run() {
    VELK_TRY(fill());
    auto utf8 = sniff();
    if (!utf8) return std::move(utf8).take_error();
    if (!*utf8) return hand_over();
    VELK_TRY(check_encoding());
    VELK_TRY(tokens());
    if (!stack_.empty()) return malformed("no closing tag for <" + stack_.back() + ">");
    if (!seen_root_) return malformed("no element found");
    return {};
  }

  // The buffer of a piece held whole, once its parse is done.
  std::string take_bytes() { return std::move(buf_); }

  // The piece in buf_, from the document's start (`start` null) or from
  // where `start` says a parse stood; `last` when the document ends with
  // it. Answers where the parse stands at the piece's end.
  Result<XmlPieceState> run_piece(const XmlPieceState* start, bool last) {
    if (start == nullptr) {
      auto utf8 = sniff();
      if (!utf8) return std::move(utf8).take_error();
      if (!*utf8) return fail("the part " + name_ + " is not in UTF-8");
    } else {
      restore(*start);
    }
    sniffed_ = true;
    VELK_TRY(check_encoding());
    VELK_TRY(tokens());
    if (last) {
      if (!stack_.empty()) return malformed("no closing tag for <" + stack_.back() + ">");
      if (!seen_root_) return malformed("no element found");
    }
    return snapshot();
  }

 private:
  // Room for the tags and the nesting of most documents, taken at once: a
  // package is many small parts, and growing these step by step in each
  // parse costs more allocations than the rest of a small part's parse.
  void reserve_tag_buffers() {
    constexpr std::size_t kAttributes = 16;
    attr_text_.reserve(512);
    attr_offsets_.reserve(2 * kAttributes);
    attr_ptrs_.reserve(2 * kAttributes + 1);
    stack_.reserve(16);
  }

  // A UTF-8 byte-order mark, then an optional declaration naming UTF-8:
  // false when the document is in another encoding.
  Result<bool> sniff() {
    if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    if (buf_.compare(pos_, 2, "\xFF\xFE") == 0 || buf_.compare(pos_, 2, "\xFE\xFF") == 0) return false;
    if (buf_.compare(pos_, 5, "<?xml") == 0) {
      const std::size_t end = buf_.find("?>", pos_);
      if (end != std::string::npos) {
        const std::string_view decl(buf_.data() + pos_, end - pos_);
        const std::size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
          const std::size_t quote = decl.find_first_of("\"'", at);
          const std::size_t close = quote == std::string_view::npos ? quote : decl.find(decl[quote], quote + 1);
          if (close == std::string_view::npos) return malformed("malformed XML declaration");
          if (!is_utf8_name(decl.substr(quote + 1, close - quote - 1))) return false;
        }
      }
    }
    sniffed_ = true;
    return true;
  }

  XmlPieceState snapshot() const {
    XmlPieceState state;
    state.open_elements = stack_;
    for (const Unusual& element : unusual_)
      state.scopes.push_back({element.depth, element.declarations, element.reported});
    state.bindings = scope_.bindings();
    return state;
  }

  void restore(const XmlPieceState& state) {
    stack_ = state.open_elements;
    for (const auto& element : state.scopes) unusual_.push_back({element.depth, element.declarations, element.reported});
    unusual_depth_ = unusual_.empty() ? 0 : unusual_.back().depth;
    scope_.restore(state.bindings);
    seen_root_ = true;
  }

  // Every token of the document (of the piece), up to the end of the bytes.
  Result<void> tokens() {
    while (true) {
      if (handler_.stopped()) return fail(handler_.stop_text());
      if (pos_ >= buf_.size()) {
        if (eof_) break;
        VELK_TRY(fill());
        continue;
      }
      // Only inside the document's element: what lies outside it (a second
      // root, junk) is for the checks of the events.
      if (handler_.skimming() && !stack_.empty() && stack_.size() + kSkimDepth <= kMaxDepth && pos_ < checked_ &&
          scope_.reads_unprefixed()) {
        const std::size_t taken = handler_.skim(std::string_view(buf_.data() + pos_, checked_ - pos_));
        if (taken > 0) {
          pos_ += taken;
          continue;
        }
      }
      if (buf_[pos_] == '<') {
        const std::size_t at = pos_;
        VELK_TRY(markup());
        // The reader refuses a token longer than it holds at once; a piece
        // held whole would take it, so it is refused here too (more
        // strictly: the reader takes some a little longer).
        if (reader_ == nullptr && pos_ - at > kMaxToken)
          return malformed("an XML token is longer than the reader allows");
      } else {
        VELK_TRY(text());
      }
    }
    if (handler_.stopped()) return fail(handler_.stop_text());
    return {};
  }

  // Keeps the unread bytes, reads more, and checks the new bytes' encoding.
  Result<void> fill() {
    if (pos_ > 0) {
      const std::string_view consumed(buf_.data(), pos_);
      consumed_lines_ += count_newlines(consumed);
      const void* last = memrchr(consumed.data(), '\n', consumed.size());
      const std::size_t newline =
          last ? static_cast<std::size_t>(static_cast<const char*>(last) - consumed.data()) : std::string_view::npos;
      column_base_ = newline == std::string_view::npos ? column_base_ + pos_ : pos_ - newline - 1;
      buf_.erase(0, pos_);
      checked_ -= std::min(checked_, pos_);
      pos_ = 0;
    }
    if (buf_.size() > kMaxToken) return malformed("an XML token is longer than the reader allows");
    const std::size_t had = buf_.size();
    const std::size_t want = read_size_;
    read_size_ = std::min(kReadSize, 2 * read_size_);
    // Only a part longer than the first two reads is inflated ahead: for a
    // part that ends within them (the second read of a small part is the
    // one that finds its end) a thread costs more than the inflating.
    if (read_ahead_ && reads_++ == kReadsBeforeAhead) reader_->read_ahead(want, kReadSize, kReadsAhead);
    buf_.resize(had + want);
    auto got = reader_->read(buf_.data() + had, want);
    if (!got) return std::move(got).take_error();
    buf_.resize(had + *got);
    if (*got == 0) eof_ = true;
    return sniffed_ ? check_encoding() : Result<void>();
  }

  // Checks every byte once; a sequence cut off at the end waits for the rest.
  Result<void> check_encoding() {
    const std::string_view fresh(buf_.data() + checked_, buf_.size() - checked_);
    const std::size_t tail = eof_ ? 0 : incomplete_tail(fresh);
    const std::string_view whole = fresh.substr(0, fresh.size() - tail);
    if (!is_well_formed_utf8(whole)) return malformed("not valid UTF-8");
    if (has_forbidden_control(whole)) return malformed("a control character XML does not allow");
    checked_ += whole.size();
    return {};
  }

  // Text up to the next '<'. A piece that might continue beyond the buffer
  // (an entity, a CR before LF) is left for the next round.
  Result<void> text() {
    const std::size_t end = find_char('<', pos_);
    std::size_t stop = end == std::string::npos ? checked_ : std::min(end, checked_);
    if (end == std::string::npos && !eof_) {
      const std::size_t amp = std::string_view(buf_.data() + pos_, stop - pos_).rfind('&');
      if (amp != std::string_view::npos && buf_.find(';', pos_ + amp) == std::string::npos) stop = pos_ + amp;
      if (stop > pos_ && buf_[stop - 1] == '\r') --stop;
    }
    if (stop == pos_) {
      if (eof_) return malformed("unexpected end of the document");
      return fill();
    }
    const std::string_view raw(buf_.data() + pos_, stop - pos_);
    if (stack_.empty()) {
      if (std::any_of(raw.begin(), raw.end(), [](char c) { return !is_space(c); }))
        return malformed("text outside the document's element");
      pos_ = stop;
      return {};
    }
    if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) {
      handler_.on_text(raw);
    } else {
      scratch_.clear();
      VELK_TRY(decode(raw, false, scratch_));
      handler_.on_text(scratch_);
    }
    pos_ = stop;
    return {};
  }

  std::size_t find_char(char c, std::size_t from) const {
    const void* hit = std::memchr(buf_.data() + from, c, buf_.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data()) : std::string::npos;
  }

  // Entities and line ends of text (`attribute` false) or of an attribute
  // value (whitespace becomes a blank).
  Result<void> decode(std::string_view raw, bool attribute, std::string& out) {
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\r' || c == '\n' || c == '\t'; })) {
      out.append(raw);
      return {};
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '\r') {
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        out.push_back(attribute ? ' ' : '\n');
      } else if (attribute && (c == '\n' || c == '\t')) {
        out.push_back(' ');
      } else if (c == '&') {
        const std::size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) return malformed("an entity without its ';'");
        VELK_TRY(entity(raw.substr(i + 1, semi - i - 1), out));
        i = semi;
      } else {
        out.push_back(c);
      }
    }
    return {};
  }

  Result<void> entity(std::string_view name, std::string& out) {
    if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "amp") out.push_back('&');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return malformed("a bad character reference");
      std::uint32_t cp = 0;
      for (const char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0' : -1;
        if (hex && v < 0) v = d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (v < 0) return malformed("a bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      if (!valid_char(cp)) return malformed("a reference to a character XML does not allow");
      utf8::append(out, cp);
    } else {
      return malformed("undefined entity &" + std::string(name) + ";");
    }
    return {};
  }

  // Waits until `terminator` is in the buffer after `from`; its position.
  // Bytes searched once are not searched again after a refill.
  Result<std::size_t> find_terminator(std::string_view terminator, std::size_t from) {
    for (std::size_t searched = from;;) {
      const std::size_t at = buf_.find(terminator, pos_ + searched);
      if (at != std::string::npos && at + terminator.size() <= checked_) return at - pos_;
      if (eof_) return malformed("unexpected end of the document");
      const std::size_t known = checked_ - pos_;  // a terminator cut off may begin in its last bytes
      if (known >= terminator.size()) searched = std::max(searched, known - terminator.size() + 1);
      VELK_TRY(fill());
    }
  }

  Result<void> ensure(std::size_t bytes) {
    while (checked_ - pos_ < bytes && !eof_) VELK_TRY(fill());
    return {};
  }

  Result<void> markup() {
    VELK_TRY(ensure(2));
    if (checked_ - pos_ >= 2) {
      const char next = buf_[pos_ + 1];
      if (next == '/') return end_tag();
      if (next != '!' && next != '?') return start_tag();
    }
    VELK_TRY(ensure(9));
    const std::string_view head(buf_.data() + pos_, std::min<std::size_t>(9, checked_ - pos_));
    if (head.substr(0, 4) == "<!--") {
      auto end = find_terminator("-->", 4);
      if (!end) return std::move(end).take_error();
      pos_ += *end + 3;
      return {};
    }
    if (head.substr(0, 2) == "<?") {
      auto end = find_terminator("?>", 2);
      if (!end) return std::move(end).take_error();
      pos_ += *end + 2;
      return {};
    }
    if (head == "<![CDATA[") {
      if (stack_.empty()) return malformed("text outside the document's element");
      auto end = find_terminator("]]>", 9);
      if (!end) return std::move(end).take_error();
      scratch_.clear();
      VELK_TRY(decode_line_ends(std::string_view(buf_.data() + pos_ + 9, *end - 9), scratch_));
      handler_.on_text(scratch_);
      pos_ += *end + 3;
      return {};
    }
    if (head.substr(0, 9) == "<!DOCTYPE") {
      handler_.stop_with("document type declarations are not allowed");
      return fail(handler_.stop_text());
    }
    if (head.substr(0, 2) == "<!") return malformed("unknown markup");
    if (head.substr(0, 2) == "</") return end_tag();
    return start_tag();
  }

  Result<void> decode_line_ends(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        out.push_back('\n');
      } else {
        out.push_back(raw[i]);
      }
    }
    return {};
  }

  Result<void> end_tag() {
    auto close = find_terminator(">", 2);
    if (!close) return std::move(close).take_error();
    std::string_view inside(buf_.data() + pos_ + 2, *close - 2);
    while (!inside.empty() && is_space(inside.back())) inside.remove_suffix(1);
    if (stack_.empty() || inside != stack_.back())
      return malformed("mismatched tag </" + std::string(inside) + ">");
    const bool unusual = stack_.size() == unusual_depth_;
    stack_.pop_back();
    const std::size_t colon = inside.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? inside : inside.substr(colon + 1);
    if (unusual) [[unlikely]] {
      end_unusual(local);
    } else {
      handler_.on_end(local);
    }
    pos_ += *close + 1;
    return {};
  }

  // The end of an element of unusual_.
  [[gnu::noinline]] void end_unusual(std::string_view local) {
    const Unusual element = unusual_.back();
    unusual_.pop_back();
    unusual_depth_ = unusual_.empty() ? 0 : unusual_.back().depth;
    if (element.reported) handler_.on_end(local);
    scope_.leave(element.declarations);
  }

  // A start tag: its name, then attributes (values may hold '>'), then '>'
  // or '/>'. When the buffer runs out inside the tag, the buffer is refilled
  // and the scan goes on after the last whole attribute, so no part of a
  // long tag is read twice.
  Result<void> start_tag() {
    tag_ = TagScan{};
    attr_text_.clear();
    attr_offsets_.clear();
    // A fresh set, not clear(): clearing costs the buckets a long tag left.
    if (!keys_.empty()) keys_ = KeySet(0, KeyHash{&attr_text_}, KeyEqual{&attr_text_});
    for (;;) {
      auto complete = scan_tag();
      if (!complete) return std::move(complete).take_error();
      if (*complete) break;
      if (eof_) return malformed("unexpected end of the document");
      VELK_TRY(fill());  // keeps the tag at the buffer's front: tag_ stays valid
    }
    if (stack_.empty() && seen_root_) return malformed("junk after the document's element");
    seen_root_ = true;
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      handler_.stop_with("XML nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return fail(handler_.stop_text());
    }
    attr_ptrs_.clear();
    for (const std::size_t offset : attr_offsets_) attr_ptrs_.push_back(attr_text_.data() + offset);
    attr_ptrs_.push_back(nullptr);
    const std::string_view name(buf_.data() + pos_ + 1, tag_.name_end - 1);
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (tag_.declares || colon != std::string_view::npos || !scope_.reads_unprefixed()) [[unlikely]] {
      start_in_scope(name, local, colon);
    } else {
      handler_.on_start(local, attr_ptrs_.data());
      if (tag_.self_closing) {
        handler_.on_end(local);
      } else {
        stack_.emplace_back(name);
      }
    }
    pos_ += tag_.end + 1;
    return {};
  }

  // The start of an element that declares namespaces, has a prefix or
  // stands where the default namespace is not the handler's: whether the
  // handler is told of it depends on the namespaces in scope.
  [[gnu::noinline]] void start_in_scope(std::string_view name, std::string_view local, std::size_t colon) {
    const std::uint32_t declarations = tag_.declares ? scope_.enter(attr_ptrs_.data()) : 0;
    const bool reported =
        colon == std::string_view::npos ? scope_.reads_unprefixed() : scope_.reads(name.substr(0, colon));
    if (reported) handler_.on_start(local, attr_ptrs_.data());
    if (tag_.self_closing) {
      if (reported) handler_.on_end(local);
      scope_.leave(declarations);
      return;
    }
    stack_.emplace_back(name);
    if (declarations != 0 || !reported) {
      unusual_depth_ = stack_.size();
      unusual_.push_back({unusual_depth_, declarations, reported});
    }
  }

  // Scans the start tag at pos_ from where tag_ left off: true when it is
  // complete, false when the buffer ends first.
  Result<bool> scan_tag() {
    std::size_t i = pos_ + tag_.next;
    auto more = [&] { return i < checked_; };
    if (tag_.name_end == 0) {
      while (more() && !ends_name(buf_[i])) ++i;
      tag_.next = i - pos_;
      if (!more()) return false;
      if (i == pos_ + 1) return malformed("a tag without a name");
      tag_.name_end = i - pos_;
    }
    for (;;) {
      tag_.next = i - pos_;  // a cut-off attribute is scanned again from here
      while (more() && is_space(buf_[i])) ++i;
      if (!more()) return false;
      if (buf_[i] == '>') break;
      if (buf_[i] == '/') {
        if (i + 1 >= checked_) return false;
        if (buf_[i + 1] != '>') return malformed("'/' not followed by '>' in a tag");
        tag_.self_closing = true;
        ++i;
        break;
      }
      if (!is_space(buf_[i - 1])) return malformed("attributes must be separated by blanks");
      const std::size_t key_start = i;
      while (more() && !ends_name(buf_[i])) ++i;
      if (!more()) return false;
      const std::string_view key(buf_.data() + key_start, i - key_start);
      if (key.empty()) return malformed("an attribute without a name");
      while (more() && is_space(buf_[i])) ++i;
      if (!more()) return false;
      if (buf_[i] != '=') return malformed("an attribute without a value");
      ++i;
      while (more() && is_space(buf_[i])) ++i;
      if (!more()) return false;
      const char quote = buf_[i];
      if (quote != '"' && quote != '\'') return malformed("an attribute value without quotes");
      const void* hit = std::memchr(buf_.data() + i + 1, quote, checked_ - i - 1);
      if (hit == nullptr) return false;
      const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data());
      const std::string_view raw(buf_.data() + i + 1, close - i - 1);
      if (raw.find('<') != std::string_view::npos) return malformed("'<' in an attribute value");
      if (!add_key(key)) return malformed("duplicate attribute " + std::string(key));
      if (is_namespace_declaration(key)) tag_.declares = true;
      attr_offsets_.push_back(attr_text_.size());
      VELK_TRY(decode(raw, true, attr_text_));
      attr_text_.push_back('\0');
      i = close + 1;
    }
    tag_.end = i - pos_;
    return true;
  }

  // Appends the attribute name `key` to attr_text_ (with its offset) unless
  // the tag has it already; false for a duplicate. Tags of a few attributes
  // compare names one by one; longer ones look them up in a hash set, so a
  // tag of thousands of attributes costs linear time.
  bool add_key(std::string_view key) {
    constexpr std::size_t kCompareUpTo = 8;
    const std::size_t count = attr_offsets_.size() / 2;
    if (count < kCompareUpTo) {
      for (std::size_t k = 0; k < attr_offsets_.size(); k += 2)
        if (attr_key(k / 2) == key) return false;
    }
    const KeyRef ref{attr_text_.size(), key.size()};
    attr_offsets_.push_back(attr_text_.size());
    attr_text_.append(key);
    attr_text_.push_back('\0');
    if (count + 1 < kCompareUpTo) return true;
    if (count + 1 == kCompareUpTo) {
      for (std::size_t k = 0; k + 1 < kCompareUpTo; ++k)
        keys_.insert(KeyRef{attr_offsets_[2 * k], attr_key(k).size()});
    }
    if (keys_.insert(ref).second) return true;
    attr_offsets_.pop_back();
    return false;
  }

  // The name of attribute `index` as stored in attr_text_.
  std::string_view attr_key(std::size_t index) const {
    const std::size_t at = attr_offsets_[2 * index];
    return std::string_view(attr_text_.data() + at, attr_offsets_[2 * index + 1] - at - 1);
  }

  Error malformed(const std::string& what) const {
    const std::string_view before(buf_.data(), std::min(pos_, buf_.size()));
    const std::uint64_t line = 1 + consumed_lines_ + count_newlines(before);
    const std::size_t newline = before.rfind('\n');
    const std::uint64_t column = newline == std::string_view::npos ? column_base_ + before.size() : before.size() - newline - 1;
    return fail("malformed XML in " + name_ + " (line " + std::to_string(line) + ", column " +
                std::to_string(column) + "): " + what);
  }

  // The document is in another encoding: expat reads it, starting with the
  // bytes already taken from the entry.
  Result<void> hand_over() { return parse_xml_expat(*reader_, handler_, buf_); }

  ZipEntryReader* reader_;  // null for a piece held whole
  std::string name_;
  XmlHandler& handler_;
  bool read_ahead_;
  std::string buf_;
  std::size_t read_size_ = kFirstReadSize;  // of the next read
  std::size_t reads_ = 0;  // of the reader, counted when they may go ahead
  std::size_t pos_ = 0;
  std::size_t checked_ = 0;  // bytes of buf_ whose encoding was checked
  bool eof_ = false;
  bool sniffed_ = false;  // the encoding is known to be UTF-8
  bool seen_root_ = false;
  std::uint64_t consumed_lines_ = 0;  // line ends in bytes already dropped from buf_
  std::uint64_t column_base_ = 0;     // bytes after the last of them
  std::vector<std::string> stack_;  // names of the open elements
  // The open elements that brought namespace declarations into scope or
  // whose start the handler was not told of, by depth: they are few, so an
  // ordinary element costs one test at its end.
  struct Unusual {
    std::size_t depth;
    std::uint32_t declarations;
    bool reported;
  };
  std::vector<Unusual> unusual_;
  std::size_t unusual_depth_ = 0;  // depth of the last of them, 0 for none
  NamespaceScope scope_;
  std::string scratch_;
  // Where the scan of the current start tag stands, in bytes from its '<'.
  struct TagScan {
    std::size_t next = 1;      // where scanning goes on
    std::size_t name_end = 0;  // end of the tag's name; 0 while not yet known
    std::size_t end = 0;       // the closing '>' once the tag is complete
    bool self_closing = false;
    bool declares = false;     // some attribute declares a namespace
  };
  // An attribute name in attr_text_, hashed and compared by its bytes.
  struct KeyRef {
    std::size_t offset;
    std::size_t length;
  };
  struct KeyHash {
    const std::string* text;
    std::size_t operator()(const KeyRef& key) const {
      return std::hash<std::string_view>()(std::string_view(text->data() + key.offset, key.length));
    }
  };
  struct KeyEqual {
    const std::string* text;
    bool operator()(const KeyRef& a, const KeyRef& b) const {
      return std::string_view(text->data() + a.offset, a.length) == std::string_view(text->data() + b.offset, b.length);
    }
  };

  TagScan tag_;
  std::string attr_text_;                 // names and decoded values, each ended by '\0'
  std::vector<std::size_t> attr_offsets_; // name, value, name, value, ... in attr_text_
  std::vector<const char*> attr_ptrs_;
  using KeySet = std::unordered_set<KeyRef, KeyHash, KeyEqual>;
  KeySet keys_{0, KeyHash{&attr_text_}, KeyEqual{&attr_text_}};  // names of a long tag
};

}  // namespace

bool is_spreadsheet_namespace(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
         uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

std::string_view local_name(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? std::string_view(colon + 1) : std::string_view(name);
}

const char* find_attr(const char** attrs, std::string_view name) {
  for (; *attrs != nullptr; attrs += 2)
    if (local_name(attrs[0]) == name) return attrs[1];
  return nullptr;
}

Result<void> parse_xml(ZipEntryReader& reader, XmlHandler& handler, bool read_ahead) {
  return Tokenizer(reader, handler, read_ahead).run();
}

Result<XmlPieceState> parse_xml_piece(std::string& bytes, const std::string& name, XmlHandler& handler,
                                      const XmlPieceState* start, bool last) {
  Tokenizer tokenizer(std::move(bytes), name, handler);
  auto end = tokenizer.run_piece(start, last);
  bytes = tokenizer.take_bytes();
  return end;
}

}  // namespace velk
