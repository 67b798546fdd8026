// Sealed resource files: one whole resource encrypted and authenticated with
// AES-256-GCM under the resource key. The layout is
//
//   nonce (12 bytes) | ciphertext (as long as the content) | tag (16 bytes)
//
// with no header, no length field and no additional authenticated data, so a
// sealed file is exactly 28 bytes longer than its content. resource_sealer
// writes these files and the application reads them; both use the functions
// here, so the two sides cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

inline constexpr std::size_t kSealNonceSize = 12;
inline constexpr std::size_t kSealTagSize = 16;
/// Bytes that sealing adds to the content.
inline constexpr std::size_t kSealOverhead = kSealNonceSize + kSealTagSize;
/// The largest content one GCM message may hold: 2^39 - 256 bits.
inline constexpr std::uint64_t kMaxSealedContentSize = (std::uint64_t{1} << 36) - 32;

using SealNonce = std::array<unsigned char, kSealNonceSize>;

/// How a sealing ended. Only `sealed` carries a sealed image.
enum class SealStatus {
  sealed,
  random_source_failed,  ///< no fresh nonce could be drawn
  content_too_long,      ///< beyond the GCM limit of one message
  cipher_failed,         ///< the cipher refused (e.g. a key of the wrong size)
};

struct SealResult {
  SealStatus status = SealStatus::cipher_failed;
  /// The sealed image (nonce, ciphertext, tag); empty unless sealed.
  std::string sealed;
  /// The cipher's short error text when the status is not `sealed`.
  std::string error;
};

/// How an unsealing ended. Only `unsealed` carries content.
enum class UnsealStatus {
  unsealed,
  malformed,      ///< fewer than 12 bytes: there is no nonce
  not_authentic,  ///< the tag does not verify (wrong key, altered or cut bytes)
};

struct UnsealResult {
  UnsealStatus status = UnsealStatus::not_authentic;
  /// The plain content; empty unless unsealed.
  std::string content;
};

/// Seals `content` under `key` (32 bytes) with a nonce drawn afresh from the
/// operating system's secure random source. Sealing the same content twice
/// gives two different images.
SealResult seal_resource(std::string_view content, std::string_view key);

/// Seals with a nonce the caller chooses. A nonce must never be used twice
/// under one key; production sealing goes through seal_resource(), this form
/// exists for known-answer checks of the cipher.
SealResult seal_resource_with_nonce(std::string_view content, std::string_view key,
                                    const SealNonce& nonce);

/// Unseals a whole sealed image under `key`. The tag is verified before any
/// content is given out; a refused image yields no content at all.
UnsealResult unseal_resource(std::string_view sealed, std::string_view key);

}  // namespace velk
