// What the engine reads off a script's text before it compiles it: which
// names the script can read from its scope, and where it probes for a name.
//
// Names read. A script reaches its scope only through free names and
// through _ENV. When _ENV appears only as `_ENV.name` or `_ENV["name"]`
// (a plain literal), the names it can read are the names its text spells,
// and a scope entry of any other name can make no difference to it; the
// passes then skip setting entries that a script cannot see.
//
// Guards. A check written as `name and ...`, with no `or` at its top level,
// answers false whenever `name` holds false; a pass that knows the value
// (is_latin1_column, is_numeric_column) need not run it then.
//
// Steady scripts. A script may be run once for many rows with the same
// values of its rule's entries only if it cannot answer differently from
// one run to the next. Its text decides, read with Lua's lexical rules:
// what it may reach of the library is listed (functions that answer from
// their arguments alone, taken as plain `library.name` or `value:name`);
// anything else the library offers, an index in brackets or `_ENV` makes it
// unsteady, whatever it would in fact do. Any other name is a local, or a
// scope entry (which of those vary is for the scope to say), or nothing,
// and reading nothing fails.
//
// Name probes. Scripts read names that a scope may lack (the dataset facts, present only
// when a dataset is chosen) through the idiom
//
//     pcall(function() return dataset_InstitutionCode end)
//
// which answers true and the value, or false and "script:L: Variable not
// found: dataset_InstitutionCode". Without a dataset that raises an error on
// every row, and an error is dear: the engine is built as C++, so each one
// is a C++ exception. The engine therefore rewrites each such idiom into a
// call of its own probe, which gives the same two answers without raising.
//
// The rewrite is made only where the idiom cannot mean anything else: the
// whole call on one line (so error texts carry the same line number), every
// `pcall` of the script such an idiom and not a field (so `pcall` is the
// global one, or a scope value the probe then refuses to call exactly as Lua
// would), the name read nowhere else (so it is no local or parameter), and
// no `_ENV` in the script (so both names are looked up in the evaluation's
// scope). Line breaks, and thus every line number, stay where they were.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// The names `script` can read from its scope (every name token of its
/// text, and the names of `_ENV.name` and `_ENV["name"]`; a superset), or
/// nothing when it may read any name or its text cannot be read.
std::optional<std::vector<std::string>> names_read(std::string_view script);

/// Whether `script` is steady (above): its text reads, and every name
/// token that is not a field is one of the natives, type, tonumber, select,
/// ipairs, rawequal, rawlen, a library table (string, math, utf8, table)
/// followed by `.`, the `pcall` of a name probe, or a name for which
/// `offered` (whether the library has something of that name) says no;
/// every field taken with `.` or `:` is one of the listed library functions
/// and constants; there is no `_ENV`, and no `[` outside literals and
/// comments.
bool is_steady(std::string_view script, const std::function<bool(std::string_view)>& offered);

/// The name `script`, read as an expression, starts its top-level chain of
/// `and`s with (`name and ...`, no `or` or `,` outside brackets), or nothing.
std::optional<std::string> leading_guard(std::string_view script);

/// The script with every idiom replaced by `<probe>("name")`, or nothing
/// when the script holds no idiom or one of the conditions above fails.
/// `probe` must be an expression that yields the probe function.
std::optional<std::string> rewrite_name_probes(std::string_view script, std::string_view probe);

}  // namespace velk
