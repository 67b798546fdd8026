#include <algorithm>
#include <cstdlib>
#include <functional>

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

// The shared-string table as the first-row scan needs it: every item
// counted as SharedStringsHandler counts it (one per <si> end) and whether
// its text is empty, the text built only of the items `keep` asks for. An
// item's text is decided from its last <si> start on, so collecting starts
// there; nested items (which pass an inner item's text on to the outer one)
// are always collected.
class SharedStringPicker : public XmlHandler {
 public:
  SharedStringPicker(const std::function<bool(std::uint32_t)>& keep, SharedStringPicks& out)
      : keep_(keep), out_(out) {}

  void on_start(std::string_view name, const char**) override {
    if (name == "si") {
      ++depth_;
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

Result<SharedStringPicks> pick_shared_strings(const ZipArchive& zip, const std::string& part, const XlsxLimits& limits,
                                              const std::function<bool(std::uint32_t)>& keep) {
  SharedStringPicks picks;
  const auto index = zip.find(part);
  if (!index) return picks;
  auto reader = zip.open_entry(*index, limits.large_part());
  if (!reader) return std::move(reader).take_error();
  SharedStringPicker handler(keep, picks);
  VELK_TRY(parse_xml(*reader, handler));
  return picks;
}

}  // namespace velk
