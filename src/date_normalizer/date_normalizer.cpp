/*
 * Turns typed date text into the header's date text. normalize_date removes white space, folds
 * full-width characters, then tries the kanji, delimited and digit-run forms in that order, taking
 * the first that answers. Each form only cuts the text into year, month and day views and hands
 * them to format_date, which validates the year and pads month and day. The views point into
 * normalize_date's local string, which outlives every helper call.
 */
#include "date_normalizer/date_normalizer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace velk {
namespace {

constexpr std::string_view kYearMark = "年";
constexpr std::string_view kMonthMark = "月";
constexpr std::string_view kDayMark = "日";
// U+3000 is three bytes in UTF-8, which is why preprocess_string compares a substring here rather
// than a single char.
constexpr std::string_view kIdeographicSpace = "\u3000";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Pieces between every occurrence of `separator`, empty ones included.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Each separator found closes a piece and the search resumes after it; the piece after the last
  // separator is pushed below, so "2024/5/" yields "2024", "5" and "".
  for (std::size_t found; (found = text.find(separator, start)) != std::string_view::npos;
       start = found + separator.size()) {
    pieces.push_back(text.substr(start, found - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

/// The text without every trailing repetition of `mark` ("3日日" → "3").
std::string_view strip_trailing(std::string_view text, std::string_view mark) {
  // The size test keeps substr from reaching before the start when the text is shorter than the
  // mark.
  while (text.size() >= mark.size() && text.substr(text.size() - mark.size()) == mark) {
    text.remove_suffix(mark.size());
  }
  return text;
}

/// A month or day part: empty when absent, empty or not all digits;
/// otherwise its value zero-padded to at least two digits.
std::optional<std::string> padded_number(std::optional<std::string_view> part) {
  if (!part || part->empty() || !all_ascii_digits(*part)) return std::nullopt;
  std::uint32_t value = 0;
  // The text is all digits here, so the only failure is a value too large for 32 bits, which then
  // reads as 0 and gives "00".
  auto [end, error] = std::from_chars(part->data(), part->data() + part->size(), value);
  if (error != std::errc() || end != part->data() + part->size()) value = 0;
  // Leading zeros fall away before padding: "5" gives "05", "007" gives "07", "123" stays "123".
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

std::optional<std::string> normalize_kanji_form(std::string_view t) {
  const bool has_year = contains(t, kYearMark);
  const bool has_month = contains(t, kMonthMark);
  const bool has_day = contains(t, kDayMark);
  // Without 年 the text is left to the delimited and digit-run forms.
  if (!has_year) return std::nullopt;
  if (has_month && has_day) {
    // A second 年 or 月 makes more than two pieces, and the text falls through to the later forms.
    // Example: "2024年5月3日" splits into "2024" and "5月3日", then into "5" and "3日", and gives
    // "20240503".
    auto at_year = split_at(t, kYearMark);
    if (at_year.size() != 2) return std::nullopt;
    auto at_month = split_at(at_year[1], kMonthMark);
    if (at_month.size() != 2) return std::nullopt;
    return format_date(at_year[0], at_month[0], strip_trailing(at_month[1], kDayMark));
  }
  if (has_month) {
    auto at_year = split_at(t, kYearMark);
    if (at_year.size() != 2) return std::nullopt;
    return format_date(at_year[0], strip_trailing(at_year[1], kMonthMark), std::nullopt);
  }
  // Reached with 年 alone, or with 年 and 日 but no 月. Only trailing 年 are cut, so "2024年" gives
  // "2024****", while "2024年3日" keeps its marks in the year and gives "********".
  return format_date(strip_trailing(t, kYearMark), std::nullopt, std::nullopt);
}

std::optional<std::string> normalize_delimited_form(std::string_view t) {
  auto pieces = split_by_delimiters(t);
  if (!pieces) return std::nullopt;
  // Three pieces are the most accepted: "2024.05" gives "202405**". Four or more answer nothing,
  // and normalize_date then returns the text unchanged, since it is not all digits either.
  if (pieces->size() == 2) return format_date((*pieces)[0], (*pieces)[1], std::nullopt);
  if (pieces->size() == 3) return format_date((*pieces)[0], (*pieces)[1], (*pieces)[2]);
  return std::nullopt;
}

std::optional<std::string> normalize_digit_run(std::string_view t) {
  if (!all_ascii_digits(t)) return std::nullopt;
  switch (t.size()) {
    // The parts are cut at fixed positions: "20240503" gives "20240503", "202405" gives
    // "202405**", and "2024" gives "2024****". Any other length answers nothing.
    case 8: return format_date(t.substr(0, 4), t.substr(4, 2), t.substr(6, 2));
    case 6: return format_date(t.substr(0, 4), t.substr(4, 2), std::nullopt);
    case 4: return format_date(t, std::nullopt, std::nullopt);
    default: return std::nullopt;
  }
}

}  // namespace

std::string preprocess_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // The ASCII test comes first. A match on U+3000 advances i by two, so the loop's increment
    // skips all three bytes.
    if (text.substr(i, kIdeographicSpace.size()) == kIdeographicSpace) {
      i += kIdeographicSpace.size() - 1;
      continue;
    }
    out += c;
  }
  return out;
}

std::string convert_fullwidth_to_halfwidth(std::string_view text) {
  // U+FF01..U+FF3F are EF BC 81..BF and U+FF40..U+FF5F are EF BD 80..9F in
  // UTF-8; a lead byte EF never occurs inside another character.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The bound makes sure both continuation bytes exist before they are read; a truncated
    // sequence is copied byte by byte.
    if (b0 == 0xEF && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if ((b1 == 0xBC || b1 == 0xBD) && b2 >= 0x80 && b2 <= 0xBF) {
        // This decodes the three-byte sequence. EF BC 91 gives 0xFF00 | 0x11 = U+FF11, the
        // full-width "1", and subtracting 0xFEE0 yields 0x31, the ASCII "1".
        const char32_t cp = 0xF000 | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        const bool folds = (cp >= 0xFF10 && cp <= 0xFF19) || cp == 0xFF0E || cp == 0xFF0F ||
                           (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A);
        if (folds) {
          out += static_cast<char>(cp - 0xFEE0);
          i += 2;
          continue;
        }
      }
    }
    // The bytes of characters that do not fold, lead bytes included, are copied one at a time,
    // which leaves those characters unchanged.
    out += static_cast<char>(b0);
  }
  return out;
}

std::optional<std::vector<std::string_view>> split_by_delimiters(std::string_view text) {
  // "/" wins over ".". "2024/5.3" is split only at "/", into "2024" and "5.3". The month "5.3"
  // then fails the digit test, giving "2024****".
  if (contains(text, "/")) return split_at(text, "/");
  if (contains(text, ".")) return split_at(text, ".");
  return std::nullopt;
}

std::string format_date(std::string_view year, std::optional<std::string_view> month,
                        std::optional<std::string_view> day) {
  // The year is checked first, so a bad year hides any month and day. An absent month also drops
  // the day: year "2024", no month and day "3" give "2024****".
  if (year.size() != 4 || !all_ascii_digits(year)) return "********";
  std::string out(year);
  auto mm = padded_number(month);
  if (!mm) return out + "****";
  out += *mm;
  auto dd = padded_number(day);
  if (!dd) return out + "**";
  return out + *dd;
}

std::string normalize_date(std::string_view text) {
  // Width folding runs after white space removal, so full-width digits on either side of an
  // ideographic space join into one run.
  const std::string t = convert_fullwidth_to_halfwidth(preprocess_string(text));
  if (auto kanji = normalize_kanji_form(t)) return *kanji;
  if (auto delimited = normalize_delimited_form(t)) return *delimited;
  if (auto digits = normalize_digit_run(t)) return *digits;
  // When no form matched, the cleaned text goes back as it is.
  return t;
}

}  // namespace velk
