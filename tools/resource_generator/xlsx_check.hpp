// Error handling shared by the workbook writers of the generator.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <string>

#include "tsv.hpp"

namespace velk::tools {

/// Throws SourceError naming `what` when libxlsxwriter reports an error.
inline void check(lxw_error error, const std::string& what) {
  if (error != LXW_NO_ERROR) throw SourceError(what + ": " + lxw_strerror(error));
}

/// Owns a workbook being written: close() saves it; a workbook that was not
/// closed (an exception on the way) is saved and removed again, so no half
/// made file is mistaken for a finished one.
class WorkbookGuard {
 public:
  WorkbookGuard(lxw_workbook* workbook, std::filesystem::path path)
      : workbook_(workbook), path_(std::move(path)) {}
  WorkbookGuard(const WorkbookGuard&) = delete;
  WorkbookGuard& operator=(const WorkbookGuard&) = delete;
  ~WorkbookGuard() {
    if (workbook_ == nullptr) return;
    workbook_close(workbook_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  void close() {
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    check(workbook_close(workbook), path_.string());
  }

 private:
  lxw_workbook* workbook_;
  std::filesystem::path path_;
};

}  // namespace velk::tools
