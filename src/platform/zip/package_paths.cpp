/*
 * Works out part names in a package: a part's folder, its relationships part, and the part a
 * relationship target names once separators are unified and "." and ".." are resolved.
 */
#include "platform/zip/package_paths.hpp"

#include <vector>

namespace velk {

std::string part_folder(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string relationships_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return part_folder(part) + "_rels/" + std::string(name) + ".rels";
}

std::optional<std::string> resolve_relationship_target(std::string_view folder, std::string_view target) {
  std::string path(target);
  for (char& c : path)
    if (c == '\\') c = '/';
  // A leading "/" makes the target absolute from the package root; otherwise `folder` already ends
  // in "/", so plain concatenation joins them.
  path = path.starts_with('/') ? path.substr(1) : std::string(folder) + path;

  std::vector<std::string> segments;
  std::size_t start = 0;
  // `<=` lets the text after the last slash be read as a segment too; "xl/a/../b.xml" yields xl,
  // a, pops a, then b.xml, giving "xl/b.xml".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." with no segment left to drop would climb above the package root.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) out.append(out.empty() ? "" : "/").append(segment);
  return out;
}

}  // namespace velk
