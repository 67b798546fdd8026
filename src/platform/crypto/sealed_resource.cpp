/*
 * Seals and unseals resource content with AES-256-GCM through OpenSSL's EVP interface, as one byte
 * string of nonce, then ciphertext, then tag. seal_resource draws a random nonce and hands off to
 * seal_resource_with_nonce. Both directions set up the cipher through start_gcm and push content
 * through run_cipher in pieces that fit OpenSSL's int lengths. Unsealing returns content only
 * after the tag check in EVP_DecryptFinal_ex succeeds, and wipes the decrypted bytes when it
 * fails.
 */
#include "platform/crypto/sealed_resource.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace velk {
namespace {

constexpr std::size_t kKeySize = 32;
// EVP_*Update takes an int length; larger content goes through in pieces.
constexpr std::size_t kMaxUpdate = std::size_t{1} << 30;

// Lets unique_ptr free the cipher context on every return path.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Sets up AES-256-GCM with a 96-bit IV for one message.
CipherContext start_gcm(std::string_view key, const unsigned char* nonce, bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new());
  // A key of any length but 32 bytes is refused before OpenSSL sees it, which callers report as
  // cipher_failed or not_authentic.
  if (!context || key.size() != kKeySize) return nullptr;
  const int enc = encrypt ? 1 : 0;
  // The IV length must be set after the cipher is chosen and before key and nonce are given, hence
  // two init calls.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceSize),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes_of(key), nonce, enc) != 1) {
    return nullptr;
  }
  return context;
}

// Runs the whole of `input` through the cipher into `output` (same length).
bool run_cipher(EVP_CIPHER_CTX* context, const unsigned char* input, std::size_t size,
                unsigned char* output) {
  std::size_t done = 0;
  while (done < size) {
    // GCM is a stream mode, so each update must emit exactly as many bytes as it took. A 2.5 GiB
    // input goes through as pieces of 1, 1 and 0.5 GiB.
    const std::size_t piece = std::min(size - done, kMaxUpdate);
    int written = 0;
    if (EVP_CipherUpdate(context, output + done, &written, input + done,
                         static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      return false;
    }
    done += piece;
  }
  return true;
}

SealResult seal_failure(SealStatus status, std::string error) {
  return SealResult{status, {}, std::move(error)};
}

}  // namespace

SealResult seal_resource(std::string_view content, std::string_view key) {
  // The size test comes first so that refused content never costs a nonce.
  if (content.size() > kMaxSealedContentSize) {
    return seal_failure(SealStatus::content_too_long, "message too long");
  }
  SealNonce nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    return seal_failure(SealStatus::random_source_failed, "random source failed");
  }
  return seal_resource_with_nonce(content, key, nonce);
}

SealResult seal_resource_with_nonce(std::string_view content, std::string_view key,
                                    const SealNonce& nonce) {
  // The size check is repeated because callers may come here directly with their own nonce.
  if (content.size() > kMaxSealedContentSize) {
    return seal_failure(SealStatus::content_too_long, "message too long");
  }
  CipherContext context = start_gcm(key, nonce.data(), true);
  if (!context) return seal_failure(SealStatus::cipher_failed, "cipher error");

  // The output is sized up front and filled in place: nonce at the start, ciphertext after it, tag
  // in the last bytes.
  std::string sealed(content.size() + kSealOverhead, '\0');
  unsigned char* out = bytes_of(sealed);
  std::copy(nonce.begin(), nonce.end(), out);
  int final_bytes = 0;
  // For GCM the final step must emit no bytes, and the tag can be read only after it.
  if (!run_cipher(context.get(), bytes_of(content), content.size(), out + kSealNonceSize) ||
      EVP_EncryptFinal_ex(context.get(), out + kSealNonceSize + content.size(), &final_bytes) != 1 ||
      final_bytes != 0 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealTagSize),
                          out + kSealNonceSize + content.size()) != 1) {
    return seal_failure(SealStatus::cipher_failed, "cipher error");
  }
  return SealResult{SealStatus::sealed, std::move(sealed), {}};
}

UnsealResult unseal_resource(std::string_view sealed, std::string_view key) {
  // Input too short for a nonce is malformed; input with a nonce but no room for the tag is not
  // authentic.
  if (sealed.size() < kSealNonceSize) return UnsealResult{UnsealStatus::malformed, {}};
  if (sealed.size() < kSealOverhead) return UnsealResult{UnsealStatus::not_authentic, {}};

  const unsigned char* nonce = bytes_of(sealed);
  const std::size_t size = sealed.size() - kSealOverhead;
  const unsigned char* ciphertext = nonce + kSealNonceSize;
  // The tag is handed to OpenSSL through a non-const pointer; copy it out.
  std::array<unsigned char, kSealTagSize> tag{};
  std::copy_n(ciphertext + size, kSealTagSize, tag.begin());

  CipherContext context = start_gcm(key, nonce, false);
  if (!context) return UnsealResult{UnsealStatus::not_authentic, {}};
  std::string content(size, '\0');
  // Takes any bytes DecryptFinal would emit; GCM emits none, and any other count is refused.
  unsigned char final_block[16];
  int final_bytes = 0;
  const bool authentic =
      run_cipher(context.get(), ciphertext, size, bytes_of(content)) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealTagSize),
                          tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), final_block, &final_bytes) == 1 && final_bytes == 0;
  if (!authentic) {
    // Nothing of a refused file may be used, not even in freed memory.
    OPENSSL_cleanse(content.data(), content.size());
    return UnsealResult{UnsealStatus::not_authentic, {}};
  }
  return UnsealResult{UnsealStatus::unsealed, std::move(content)};
}

}  // namespace velk
