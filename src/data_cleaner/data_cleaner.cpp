#include "data_cleaner/data_cleaner.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "date_normalizer/date_normalizer.hpp"
#include "platform/text/utf8_writer.hpp"

namespace velk {
namespace {

// All the characters this module looks at are either ASCII or three-byte
// UTF-8 sequences (U+3000, U+FF01..U+FF9F), plus the C1 controls (C2 80..9F).
// UTF-8 never places a lead byte inside another character, so matching these
// byte sequences directly is exact and leaves every other byte untouched.

/// The code point of the three-byte sequence at `i` when it lies in
/// U+F000..U+FFFF (lead byte EF), else 0.
char32_t ef_char_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xEF) return 0;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
  return 0xF000 | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
}

constexpr std::string_view kIdeographicSpace = "\u3000";

bool is_ideographic_space_at(std::string_view text, std::size_t i) {
  return text.substr(i, kIdeographicSpace.size()) == kIdeographicSpace;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// ---- step 4: trim -----------------------------------------------------------

bool is_trim_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_cleaning_set(std::string_view text) {
  for (;;) {
    if (!text.empty() && is_trim_byte(text.front())) {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && is_trim_byte(text.back())) {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographicSpace)) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  return text;
}

// ---- step 3: half-width katakana -------------------------------------------

constexpr char32_t kFirstHalfwidthKana = 0xFF61;
constexpr char32_t kLastHalfwidthKana = 0xFF9F;
constexpr char32_t kHalfwidthVoicedMark = 0xFF9E;
constexpr char32_t kHalfwidthSemiVoicedMark = 0xFF9F;

// JIS X 0201 katakana (U+FF61..U+FF9F) to their JIS X 0208 counterparts.
constexpr std::array<char32_t, kLastHalfwidthKana - kFirstHalfwidthKana + 1> kFullwidthKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3,  // ｡｢｣､･ｦｧｨ
    0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,  // ｩｪｫｬｭｮｯｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF,  // ｱｲｳｴｵｶｷｸ
    0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF,  // ｹｺｻｼｽｾｿﾀ
    0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,  // ﾁﾂﾃﾄﾅﾆﾇﾈ
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF,  // ﾉﾊﾋﾌﾍﾎﾏﾐ
    0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA,  // ﾑﾒﾓﾔﾕﾖﾗﾘ
    0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,          // ﾙﾚﾛﾜﾝﾞﾟ
};

bool is_halfwidth_kana(char32_t cp) { return cp >= kFirstHalfwidthKana && cp <= kLastHalfwidthKana; }

/// The letter that `letter` (half-width) and the sound `mark` (U+FF9E or
/// U+FF9F) merge into, or 0 when they do not merge.
char32_t merged_kana(char32_t letter, char32_t mark) {
  const char32_t base = kFullwidthKana[letter - kFirstHalfwidthKana];
  const bool ka_to_to = letter >= 0xFF76 && letter <= 0xFF84;  // ｶ..ﾄ
  const bool ha_to_ho = letter >= 0xFF8A && letter <= 0xFF8E;  // ﾊ..ﾎ
  if (mark == kHalfwidthVoicedMark) {
    if (ka_to_to || ha_to_ho) return base + 1;
    if (letter == 0xFF73) return 0x30F4;  // ｳﾞ → ヴ
    // The vowels swallow the mark: ｱﾞ → ア.
    if (letter == 0xFF71 || letter == 0xFF72 || letter == 0xFF74 || letter == 0xFF75) return base;
    return 0;
  }
  return ha_to_ho ? base + 2 : 0;
}

// ---- steps 5 and 6: type and column rules -----------------------------------

/// Folds the full-width digits U+FF10..U+FF19 to ASCII and keeps only the
/// ASCII bytes that `keep` accepts.
template <class Keep>
std::string keep_folded_digits(std::string_view text, Keep keep) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = ef_char_at(text, i);
    if (cp >= 0xFF10 && cp <= 0xFF19) {
      out += static_cast<char>('0' + (cp - 0xFF10));
      i += 2;
    } else if (keep(text[i])) {
      out += text[i];
    }
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string clean_number(std::string_view text) {
  return keep_folded_digits(text, [](char c) { return is_digit(c) || c == '-' || c == '.'; });
}

std::string clean_bool(std::string_view text) {
  const std::string digits = keep_folded_digits(text, is_digit);
  if (digits.empty()) return digits;
  // Read as a double, as the rule demands: long digit strings round.
  double value = std::numeric_limits<double>::infinity();
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return std::to_string(std::numeric_limits<std::int64_t>::max());
  return std::to_string(static_cast<std::int64_t>(value));
}

std::string apply_type_rule(std::string text, std::string_view type) {
  if (type == "number") return clean_number(text);
  if (type == "date") return text.empty() ? std::string() : normalize_date(text);
  if (type == "bool" || type == "BOOL") return clean_bool(text);
  return text;
}

std::string widen_slashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/') {
      out += "／";
    } else {
      out += c;
    }
  }
  return out;
}

std::string collapse_space_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace

const icu::RegexPattern& get_excel_ctrl_escape_regex() {
  // Built once, kept until the process ends; C++ makes the initialisation of
  // a function-local static thread-safe.
  static const icu::RegexPattern* const pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    icu::RegexPattern* compiled =
        icu::RegexPattern::compile(icu::UnicodeString(u"_x[0-9A-Fa-f]{4}_"), where, status);
    // The pattern is a constant, so this fails only when ICU itself cannot
    // work (no memory, broken data); no cell could be cleaned then, and a
    // cleaning that quietly kept every escape would write wrong outputs.
    if (U_FAILURE(status) || compiled == nullptr) {
      std::fprintf(stderr, "velk_converter: ICU cannot compile the spreadsheet escape pattern (%s)\n",
                   u_errorName(status));
      std::abort();
    }
    return compiled;
  }();
  return *pattern;
}

namespace {

/// Calls `on_match(start, end)` for every escape in `text`, left to right;
/// after a match the search goes on behind it. Answers false when the text
/// holds none.
template <class OnMatch>
bool for_each_escape(std::string_view text, OnMatch on_match) {
  if (text.find("_x") == std::string_view::npos) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText input = UTEXT_INITIALIZER;
  utext_openUTF8(&input, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::RegexMatcher> matcher(get_excel_ctrl_escape_regex().matcher(status));
  bool found = false;
  if (U_SUCCESS(status) && matcher) {
    matcher->reset(&input);
    // On UTF-8 input the matcher's native indices are byte offsets.
    std::int64_t from = 0;
    while (matcher->find(from, status) && U_SUCCESS(status)) {
      found = true;
      const std::int64_t start = matcher->start64(status);
      const std::int64_t end = matcher->end64(status);
      on_match(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
      from = end;
    }
  }
  utext_close(&input);
  return found;
}

}  // namespace

std::string unescape_excel_ctrl(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  const bool found = for_each_escape(text, [&](std::size_t start, std::size_t end) {
    out.append(text.substr(copied, start - copied));
    std::uint32_t cp = 0;
    std::from_chars(text.data() + start + 2, text.data() + start + 6, cp, 16);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (!surrogate && !is_control(cp)) utf8::append(out, cp);
    copied = end;
  });
  if (!found) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string clean_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;  // a C1 control, U+0080..U+009F
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string convert_fullwidth_alphanumeric_to_halfwidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = ef_char_at(text, i);
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      out += static_cast<char>(cp - 0xFEE0);
      i += 2;
    } else if (is_ideographic_space_at(text, i)) {
      out += ' ';
      i += kIdeographicSpace.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string convert_halfwidth_katakana_to_fullwidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = ef_char_at(text, i);
    if (!is_halfwidth_kana(cp)) {
      out += text[i];
      continue;
    }
    i += 2;
    const char32_t next = ef_char_at(text, i + 1);
    const bool next_is_mark = next == kHalfwidthVoicedMark || next == kHalfwidthSemiVoicedMark;
    const bool cp_is_letter = cp != kHalfwidthVoicedMark && cp != kHalfwidthSemiVoicedMark;
    if (next_is_mark && cp_is_letter) {
      if (const char32_t merged = merged_kana(cp, next)) {
        utf8::append(out, merged);
        i += 3;
        continue;
      }
    }
    utf8::append(out, kFullwidthKana[cp - kFirstHalfwidthKana]);
  }
  return out;
}

namespace {

/// Whether steps 1 to 4 leave `value` as it is: printable ASCII only, no
/// escape, no blank at either end and no run of blanks. Most cells of an
/// ordinary table are such texts.
bool passes_unchanged_to_type_rule(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  char previous = 0;
  for (char c : value) {
    if (c < 0x20 || c > 0x7E) return false;
    if (c == ' ' && previous == ' ') return false;
    if (c == 'x' && previous == '_') return false;
    previous = c;
  }
  return true;
}

}  // namespace

std::string clean_data(std::string_view value, std::string_view type, std::string_view column) {
  std::string text;
  if (passes_unchanged_to_type_rule(value)) {
    text.assign(value);
  } else {
    text = clean_control_characters(unescape_excel_ctrl(value));
    if (type == "latin1") {
      text = collapse_space_runs(convert_fullwidth_alphanumeric_to_halfwidth(text));
    } else {
      text = convert_halfwidth_katakana_to_fullwidth(text);
    }
    text = std::string(trim_cleaning_set(text));
  }
  std::string typed = apply_type_rule(std::move(text), type);
  if (column == "都道府県（日本語）") return widen_slashes(typed);
  return typed;
}

}  // namespace velk
