/*
 * Reads a sealed resource file and unseals it with the build's resource key, mapping each outcome
 * to the content or to one of three fixed Japanese error texts.
 */
#include "main/encrypted_resource.hpp"

#include "common/system_error.hpp"
#include "common/file_io.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"

namespace velk {

Result<std::string> read_encrypted_resource(const std::filesystem::path& path) {
  auto file = read_whole_file(path);
  if (!file) return fail("リソースファイルの読み込みに失敗: " + file.error());

  UnsealResult unsealed = unseal_resource(*file, resource_key());
  switch (unsealed.status) {
    case UnsealStatus::unsealed:
      return std::move(unsealed.content);
    case UnsealStatus::malformed:
      return fail("暗号化ファイルのフォーマットが不正です");
    case UnsealStatus::not_authentic:
      // not_authentic leaves the switch and reaches the decryption failure text below.
      break;
  }
  return fail("リソースファイルの復号に失敗しました");
}

}  // namespace velk
