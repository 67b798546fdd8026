/*
 * Serves the page's embedded files. find_asset locates an entry by path, decompress_asset turns
 * its Brotli bytes back into the file, and content_type_for picks the response type from the
 * path's extension.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velk {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  // The root path is served as the start page.
  if (path == "/") path = "/index.html";
  // The search is linear and the comparison exact and case-sensitive; the result is null when the
  // path is absent.
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const EmbeddedAsset& asset) { return asset.path == path; });
  return it == table.end() ? nullptr : &*it;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string plain(asset.size, '\0');
  size_t size = plain.size();
  // The output buffer is exactly the recorded size: a stream that would give
  // more fails here instead of growing.
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()), &size,
      reinterpret_cast<uint8_t*>(plain.data()));
  // A successful decode that yields fewer bytes than recorded also fails, so a returned asset
  // always has exactly asset.size bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
    return fail("Damaged page asset: " + std::string(asset.path));
  return plain;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // An extension counts only when its dot follows the last slash: "/a.b/c" has none, while
  // "/app.js" gives ".js". The comparison is exact, so ".JS" and unknown extensions fall back to
  // octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view extension = path.substr(dot);
    for (const auto& [ext, type] : kTypes)
      if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace velk
