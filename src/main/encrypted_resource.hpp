// Reading the sealed resource files shipped beside the application.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace velk {

/// Reads the sealed resource file at `path` (already resolved in the resource
/// folder) and answers its plain content. Errors:
///   "リソースファイルの読み込みに失敗: {}"  the file cannot be read ({} = system text)
///   "暗号化ファイルのフォーマットが不正です"  fewer than 12 bytes
///   "リソースファイルの復号に失敗しました"    wrong key, altered or truncated bytes
Result<std::string> read_encrypted_resource(const std::filesystem::path& path);

}  // namespace velk
