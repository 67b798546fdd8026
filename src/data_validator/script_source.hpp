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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// The names `script` can read from its scope (every name token of its
/// text, and the names of `_ENV.name` and `_ENV["name"]`; a superset), or
/// nothing when it may read any name or its text cannot be read.
std::optional<std::vector<std::string>> names_read(std::string_view script);

/// The name `script`, read as an expression, starts its top-level chain of
/// `and`s with (`name and ...`, no `or` or `,` outside brackets), or nothing.
std::optional<std::string> leading_guard(std::string_view script);

/// The script with every idiom replaced by `<probe>("name")`, or nothing
/// when the script holds no idiom or one of the conditions above fails.
/// `probe` must be an expression that yields the probe function.
std::optional<std::string> rewrite_name_probes(std::string_view script, std::string_view probe);

}  // namespace velk
