// The asset table: the page's built files, compiled into the program.
//
// Each entry holds one file compressed as a single Brotli stream; the window
// serves an entry decompressed, with the content type of its file name. The
// table itself is generated at build time (tools/embed_assets) from the page's
// build folder.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velk {

/// One page file: its path with a leading "/", its Brotli stream, and the
/// size of the file before compression.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view brotli;
  std::size_t size;
};

/// The generated table of the page's files, sorted by path.
std::span<const EmbeddedAsset> embedded_asset_table();

/// The entry for a requested path ("/index.html"; "/" means "/index.html"),
/// or nullptr when the table has none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

/// The entry's file, decompressed. Fails when the stream is damaged or does
/// not give exactly the recorded size.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

/// The content type to serve a file under, chosen by its extension
/// ("text/html; charset=utf-8", "image/png", ...); unknown extensions give
/// "application/octet-stream".
std::string_view content_type_for(std::string_view path);

}  // namespace velk
