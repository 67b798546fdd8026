// The date natives of the check scripts. Dates are eight-character texts,
// YYYYMMDD, with asterisks for a day or month not given (YYYYMM**, YYYY****,
// ********). Lengths, cuts and comparisons are in bytes of the UTF-8 form;
// a numeric character is one of the categories Nd, Nl or No.
#pragma once

#include <string_view>

namespace velk {

/// Yes when the partial date `a` is later than `b` at a's precision (year,
/// month or day, read from a's asterisks or, failing that, from the length
/// of a without asterisks). No when `a` is shorter than 4 bytes, holds a
/// character that is neither numeric nor "*", or is too short for its
/// precision. A `b` shorter than that precision is compared on the bytes it
/// has.
bool compare_partial_date(std::string_view a, std::string_view b);

/// Yes when `s` is empty or is eight bytes in one of the forms YYYYMMDD,
/// YYYYMM**, YYYY**** or ******** (digits of any script count; calendar
/// values are not checked).
bool validate_date_format(std::string_view s);

/// Yes when the range from `start` to `end` runs backwards, compared on the
/// coarser of the two precisions. Empty ends, ends holding other characters
/// than numeric ones and "*", and ends with fewer than four numeric bytes
/// answer no.
bool check_date_range_invalid(std::string_view start, std::string_view end);

/// The calendar test of the `is_valid_date` native: yes when the eight
/// numeric characters of `s` do NOT form a date of the proleptic Gregorian
/// calendar. For every text of eight numeric bytes it first writes one line
/// "year:month:day" (plain decimal numbers) to standard output, through the
/// console of the scripts (script_console.hpp).
bool is_valid_date(std::string_view s);

}  // namespace velk
