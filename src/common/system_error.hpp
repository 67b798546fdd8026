// The system's own text for a failed file or OS operation, as it is passed on
// in error messages ("リソースファイルの読み込みに失敗: {}").
#pragma once

#include <string>
#include <system_error>

namespace velk {

/// The system's message for an errno value, e.g. "No such file or directory".
std::string system_error_text(int errno_value);

/// The message of a std::error_code from the file-system library.
std::string system_error_text(const std::error_code& code);

}  // namespace velk
