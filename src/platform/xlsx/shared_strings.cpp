#include <algorithm>
#include <cstdlib>

#include "platform/text/utf8_writer.hpp"
#include "platform/xlsx/xlsx_parts.hpp"
#include "platform/xlsx/xml_stream.hpp"

namespace velk {
namespace {

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedTexts& out) : out_(out) {}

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
      decode_ooxml_escapes(rich_.text);
      out_.refs.push_back(out_.arena.add(rich_.text));
    } else if (in_item_) {
      rich_.end(name);
    }
  }
  void on_text(std::string_view text) override {
    if (in_item_) rich_.append(text);
  }

 private:
  SharedTexts& out_;
  RichTextCollector rich_;
  bool in_item_ = false;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at `at`, or -1.
long escape_at(const std::string& text, std::size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_value(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

void decode_ooxml_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const long unit = escape_at(text, i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escape_at(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        utf8::append(out, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        i += 7;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      utf8::append_replacement(out);
    } else {
      utf8::append(out, static_cast<std::uint32_t>(unit));
    }
  }
  text = std::move(out);
}

Result<std::shared_ptr<const SharedTexts>> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                                                const XlsxLimits& limits) {
  const auto index = zip.find(part);
  auto table = std::make_shared<SharedTexts>();
  if (!index) return std::shared_ptr<const SharedTexts>(std::move(table));
  auto reader = zip.open_entry(*index, limits.large_part());
  if (!reader) return std::move(reader).take_error();
  SharedStringsHandler handler(*table);
  VELK_TRY(parse_xml(*reader, handler));
  return std::shared_ptr<const SharedTexts>(std::move(table));
}

}  // namespace velk
