#include "data_validator/date_natives.hpp"

#include <algorithm>
#include <string>

#include "common/unicode_text.hpp"
#include "data_validator/script_console.hpp"

namespace velk {
namespace {

// Whether every character of `text` is numeric, or (when `asterisk_allowed`)
// an asterisk.
bool all_numeric(std::string_view text, bool asterisk_allowed) {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '*') {
      if (!asterisk_allowed) return false;
      ++at;
      continue;
    }
    if (!is_numeric_character(next_code_point(text, at))) return false;
  }
  return true;
}

std::string strip_asterisks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '*') out.push_back(c);
  return out;
}

// Byte-wise comparison of the first `k` bytes (std::string_view compares
// chars as unsigned through char_traits<char>::compare, i.e. memcmp).
bool prefix_greater(std::string_view left, std::string_view right, std::size_t k) {
  return left.substr(0, k).compare(right.substr(0, k)) > 0;
}

// The value of ASCII digits, or 0 when any byte is not an ASCII digit.
int ascii_number(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool compare_partial_date(std::string_view a, std::string_view b) {
  if (a.size() < 4) return false;
  if (!all_numeric(a, true)) return false;
  const std::string a2 = strip_asterisks(a);
  const std::string b2 = strip_asterisks(b);
  std::size_t k;
  if (a.size() >= 8 && a.ends_with("****")) {
    k = 4;
  } else if (a.size() >= 8 && a.ends_with("**")) {
    k = 6;
  } else if (a2.size() >= 8) {
    k = 8;
  } else if (a2.size() >= 6) {
    k = 6;
  } else if (a2.size() >= 4) {
    k = 4;
  } else {
    return false;
  }
  if (a2.size() < k) return false;
  // A shorter b is compared on the bytes it has, so a full date is not
  // "later" than the bare year it lies in.
  const std::size_t common = std::min(k, b2.size());
  return prefix_greater(a2, b2, common);
}

bool validate_date_format(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() != 8) return false;
  if (!all_numeric(s, true)) return false;
  if (s == "********") return true;
  // Bytes 4-7 or 6-7 being asterisks puts a character boundary there, so
  // the part before them is whole characters.
  if (s.substr(4) == "****") return all_numeric(s.substr(0, 4), false);
  if (s.substr(6) == "**") return all_numeric(s.substr(0, 6), false);
  return all_numeric(s, false);
}

bool check_date_range_invalid(std::string_view start, std::string_view end) {
  if (start.empty() || end.empty()) return false;
  if (!all_numeric(start, true) || !all_numeric(end, true)) return false;
  const std::string s2 = strip_asterisks(start);
  const std::string e2 = strip_asterisks(end);
  if (s2.size() < 4 || e2.size() < 4) return false;
  return prefix_greater(s2, e2, std::min(s2.size(), e2.size()));
}

bool is_valid_date(std::string_view s) {
  if (s.size() != 8) return false;
  if (!all_numeric(s, false)) return false;
  const int year = ascii_number(s.substr(0, 4));
  const int month = ascii_number(s.substr(4, 2));
  const int day = ascii_number(s.substr(6, 2));
  // One whole line per call, written at once.
  const std::string line =
      std::to_string(year) + ':' + std::to_string(month) + ':' + std::to_string(day) + '\n';
  console_write(ConsoleStream::Output, line);
  const bool real = month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
  return !real;
}

}  // namespace velk
