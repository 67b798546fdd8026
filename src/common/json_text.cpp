/*
 * Parses JSON text into nlohmann::json values and writes values back as compact text.
 * parse_json_text first scans the raw text for number tokens spelled exactly "-0". It then feeds
 * the library's SAX events to DomBuilder, which takes one of those flags per number event, in the
 * same document order, to turn an integer zero back into -0.0. The builder keeps a stack of
 * pointers to the containers still open and refuses to open one past kMaxJsonDepth.
 * write_compact_json recurses over a value, using format_json_float for doubles and
 * write_json_string for strings and keys.
 */
#include "common/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velk {

namespace {

// For every number token of `text`, in document order, whether it is written
// exactly "-0". The parser reports that token as the integer 0, so the DOM
// builder below needs to know which integer events were minus zeros.
std::vector<bool> minus_zero_tokens(std::string_view text) {
  std::vector<bool> tokens;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    // Inside a string, a backslash skips the next byte so an escaped quote does not end the
    // string; the final increment steps past the closing quote. A number-like run inside a string,
    // such as the "-0" in ["-0"], therefore adds no flag.
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = i;
      while (i < text.size() && (std::string_view("0123456789+-.eE").find(text[i]) != std::string_view::npos)) ++i;
      // Example: the text [-0, 1.5, "-0", 7] yields the flags {true, false, false}, one per number
      // token.
      tokens.push_back(text.substr(start, i - start) == "-0");
    } else {
      ++i;
    }
  }
  return tokens;
}

// Builds the parsed value from the parser's events; a repeated key overwrites
// the earlier value, and a "-0" token becomes the float -0.0.
class DomBuilder {
 public:
  using json = nlohmann::json;

  explicit DomBuilder(std::vector<bool> minus_zeros) : minus_zeros_(std::move(minus_zeros)) {}

  bool null() { return place(nullptr); }
  bool boolean(bool v) { return place(v); }
  bool number_integer(json::number_integer_t v) {
    // Only a zero integer event can be a minus zero. The flag is consumed before place, so the
    // index advances once per number event whatever its kind.
    if (v == 0 && next_number_is_minus_zero()) return place(-0.0);
    return place(v);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    // Unsigned and float events consume their flag too, keeping flag i paired with number event i.
    // Example: in [1, -0], the 1 takes flag 0 (false) and the -0 takes flag 1 (true).
    next_number_is_minus_zero();
    return place(v);
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    next_number_is_minus_zero();
    return place(v);
  }
  bool string(json::string_t& v) { return place(std::move(v)); }
  bool binary(json::binary_t& v) { return place(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // The text after the first "] " is kept, dropping the library's bracketed exception id. A
    // message without that marker is kept whole. Returning false stops the parse.
    auto bracket = what.find("] ");
    error_ = bracket == std::string::npos ? what : what.substr(bracket + 2);
    return false;
  }

  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool next_number_is_minus_zero() {
    std::size_t index = numbers_seen_++;
    // An index past the scanned flags gives false rather than reading out of range.
    return index < minus_zeros_.size() && minus_zeros_[index];
  }

  // Stores a value where the parser currently is and returns its address. With no open container,
  // the value becomes the root. The pointers kept on stack_ stay usable because only the innermost
  // open container ever grows; its parent is not touched again until it is closed.
  json* insert(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // An object member is assigned through the last key event, so a repeated key replaces the
    // earlier value in place.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool place(json value) {
    insert(std::move(value));
    return true;
  }
  bool open(json container) {
    // With 128 containers already open, the 129th start event fails. The error text is set here
    // for parse_json_text to report.
    if (stack_.size() == kMaxJsonDepth) {
      error_ = json_too_deep_text();
      return false;
    }
    // The container is inserted into its parent first; the pointer to that stored copy is what
    // later events fill.
    stack_.push_back(insert(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<bool> minus_zeros_;
  std::size_t numbers_seen_ = 0;
  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::string error_;
};

void write_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <class Integer>
void write_integer(Integer value, std::string& out) {
  // 24 bytes hold any 64-bit integer (at most 20 digits plus a sign), so the conversion always
  // fits.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

std::string json_kind_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_float: return "a floating-point number";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    // The default branch covers binary and discarded values.
    default: return "binary data";
  }
}

std::string json_too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

Result<nlohmann::json> parse_json_text(std::string_view text) {
  DomBuilder builder(minus_zero_tokens(text));
  if (!nlohmann::json::sax_parse(text, &builder)) return fail(builder.error());
  return builder.take();
}

bool json_nested_deeper_than(const nlohmann::json& value, std::size_t depth) {
  // Containers still to look into, with their own level.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
  // Uses an explicit stack instead of recursion. The top container is level 1 and each nested
  // container is one level more.
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [container, level] = pending.back();
    pending.pop_back();
    // Example: [[]] with depth 1: the outer array is level 1, the inner one is level 2, and 2 > 1
    // gives true.
    if (level > depth) return true;
    for (const auto& element : *container)
      if (element.is_structured()) pending.emplace_back(&element, level + 1);
  }
  return false;
}

std::string format_json_float(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest round-trip digits in scientific form: "-1.2345e-07".
  char buffer[40];
  // The scientific form is the shortest that round-trips, e.g. 100.0 gives "1e+02" and 2.5 gives
  // "2.5e+00". 40 bytes exceed any such text.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  auto exponent_text = sci.substr(e + 1);
  // from_chars for integers rejects a leading '+', so it is dropped first.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // value = digits × 10^k, with the decimal point p digits after the first.
  const int n = static_cast<int>(digits.size());
  const int p = exponent + 1;
  const int k = p - n;
  // Integer-valued with at most 16 integer digits. Example: "1e+02" gives digits "1", p 3, k 2, so
  // "1" + "00" + ".0" = "100.0". For -0.0, "-0e+00" gives p 1, k 0, so "-0.0".
  if (k >= 0 && p <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < p && p <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(p));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(p));
  } else if (-5 < p && p <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += digits;
  } else {
    // Everything else uses exponent form without a plus sign or padding. Example: 1.5e-7 gives p
    // -6, so "1.5e-7"; 1e16 gives p 17, so "1e16".
    out.push_back(digits.front());
    if (n > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    write_integer(p - 1, out);
  }
  return out;
}

void write_compact_json(const nlohmann::json& value, std::string& out) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
    // A discarded value is written as null.
    case value_t::discarded:
      out += "null";
      break;
    case value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case value_t::number_integer:
      write_integer(value.get<std::int64_t>(), out);
      break;
    case value_t::number_unsigned:
      write_integer(value.get<std::uint64_t>(), out);
      break;
    case value_t::number_float:
      out += format_json_float(value.get<double>());
      break;
    case value_t::string:
      write_json_string(value.get_ref<const std::string&>(), out);
      break;
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_compact_json(element, out);
      }
      out.push_back(']');
      break;
    }
    case value_t::object: {
      // The object's map orders its keys by byte (std::string compares its
      // characters as unsigned bytes).
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_json_string(key, out);
        out.push_back(':');
        write_compact_json(member, out);
      }
      out.push_back('}');
      break;
    }
    case value_t::binary:
    {
      // Never produced by the text parser; written like the array of bytes.
      out.push_back('[');
      bool first = true;
      for (std::uint8_t byte : value.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        write_integer(static_cast<unsigned>(byte), out);
      }
      out.push_back(']');
      break;
    }
  }
}

std::string compact_json(const nlohmann::json& value) {
  std::string out;
  write_compact_json(value, out);
  return out;
}

}  // namespace velk
