#include <algorithm>
#include <cstdlib>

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

}  // namespace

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
