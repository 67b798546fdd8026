// Part names inside an xlsx package: where a part's relationships live and
// which part a relationship target names. Used by the reader and by the
// template editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

/// The folder of a part, with its final "/": "xl/" for "xl/workbook.xml",
/// empty for a part at the package root.
std::string part_folder(std::string_view part);

/// The relationships part of `part`: "xl/workbook.xml" gives
/// "xl/_rels/workbook.xml.rels".
std::string relationships_part_of(std::string_view part);

/// The part a relationship target names: relative to `folder` unless it
/// begins with "/", backslashes read as "/", "." and ".." resolved. Nothing
/// for a target that climbs above the package root.
std::optional<std::string> resolve_relationship_target(std::string_view folder, std::string_view target);

}  // namespace velk
