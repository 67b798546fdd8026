// resource_sealer: seals the shipped resource files (shipped_resources.hpp)
// for packaging.
//
// Run in the folder that holds resources/ (the build runs it in its staging
// folder). Each present resource is read whole, sealed under the build's
// resource key with a fresh nonce, and written beside it with ".enc"
// appended. Command-line arguments are ignored; the key is never shown.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "common/file_io.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "shipped_resources.hpp"

namespace {

// Exit status when the run cannot go on (no fresh nonce, no memory).
constexpr int kAborted = 2;

// Present means the file system can report the path's status, following
// symbolic links, whatever kind of entry it is.
bool is_present(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

void report_missing_resources_folder() {
  std::cerr << "エラー: resources/ ディレクトリが見つかりません。\n"
            << "velk_converter/ ディレクトリから実行してください:\n"
            << "  cd velk_converter && bash scripts/build.sh\n";
}

void report_failure(const std::string& path, const std::string& cause) {
  std::cout.flush();
  std::cerr << "  エラー: " << path << " -> " << cause << '\n';
}

struct Counts {
  std::int32_t sealed = 0;
  std::int32_t skipped = 0;
};

// Seals one resource. Returns false only when the run must stop.
bool seal_one(const std::string& path, Counts& counts) {
  const std::string sealed_path = path + ".enc";
  if (!is_present(path.c_str())) {
    std::cout << "  スキップ (ファイルなし): " << path << '\n';
    ++counts.skipped;
    return true;
  }
  auto resource = velk::read_whole_file(path);
  if (!resource) {
    report_failure(path, resource.error());
    return true;
  }
  velk::SealResult result = velk::seal_resource(*resource, velk::resource_key());
  switch (result.status) {
    case velk::SealStatus::sealed:
      break;
    case velk::SealStatus::random_source_failed:
      std::cout.flush();
      std::cerr << "エラー: 乱数源から nonce を取得できません (" << result.error
                << ")。処理を中止します。\n";
      return false;
    case velk::SealStatus::content_too_long:
    case velk::SealStatus::cipher_failed:
      report_failure(path, "Encryption failed: " + result.error);
      return true;
  }
  if (auto written = velk::write_whole_file(sealed_path, result.sealed); !written) {
    report_failure(path, written.error());
    return true;
  }
  std::cout << "  暗号化完了: " << path << " -> " << sealed_path << " ("
            << resource->size() / 1024 << "KB)\n";
  ++counts.sealed;
  return true;
}

int run() {
  if (!is_present("resources")) {
    report_missing_resources_folder();
    return 1;
  }
  std::cout << "リソースファイルの暗号化を開始します...\n"
            << "鍵: (バイナリに埋め込み済み)\n"
            << '\n';
  Counts counts;
  for (const char* resource : velk::kShippedResources) {
    if (!seal_one(std::string("resources/") + resource, counts)) return kAborted;
  }
  std::cout << '\n'
            << "完了: " << counts.sealed << "件暗号化, " << counts.skipped << "件スキップ\n"
            << '\n'
            << "次のステップ:\n"
            << "  元ファイル (.xlsx, .db) を git の管理から外すか削除してください。\n"
            << "  resources/CMakeLists.txt では .enc ファイルのみをリソースとしてバンドルします。\n";
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "エラー: メモリが不足しています。処理を中止します。\n";
    return kAborted;
  }
}
