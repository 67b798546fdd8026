/*
 * Checks sealing and unsealing of resources, where a sealed image is the nonce, then the
 * ciphertext, then the tag. Published AES-256-GCM vectors pin the exact bytes through
 * seal_resource_with_nonce. seal_resource is checked for round trips, its fixed overhead and a
 * fresh nonce on each call. The remaining tests alter, cut, extend or shorten images, or change
 * the key, and expect unseal_resource to refuse them with empty content.
 */
#include "platform/crypto/sealed_resource.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velk {
namespace {

// kOtherKey differs from the 32-character kKey only in the case of its last character, so a
// one-character change of key must already be refused.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";
const std::string kOtherKey = "0123456789abcdef0123456789ABCDEf";

// Each pair of hex digits becomes one byte; a trailing odd digit is dropped by the i + 1 < size
// bound, and an empty field gives no bytes.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Byte i is the low byte of i * 7 + 3 (3, 10, 17, ...), so neighbouring bytes always differ by 7
// and never repeat.
std::string content_of_size(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 3);
  return content;
}

// EXPECT rather than ASSERT: a failed seal is reported, but the caller goes on with whatever
// result.sealed holds.
std::string sealed_or_fail(std::string_view content, std::string_view key = kKey) {
  SealResult result = seal_resource(content, key);
  EXPECT_EQ(result.status, SealStatus::sealed) << result.error;
  return result.sealed;
}

struct Vector {
  std::string key, iv, plaintext, ciphertext, tag;
};

// Published AES-256-GCM vectors (96-bit IV, no additional data), kept beside
// this test with their origin in the file's head: key, iv, plaintext,
// ciphertext, tag in hex per line.
const std::string kVectorFile = VELK_SOURCE_DIR "/tests/platform/crypto/aes256gcm-vectors.tsv";

std::vector<Vector> load_vectors() {
  std::ifstream in(kVectorFile);
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, '#' comments and the tab-separated header line are skipped; a file that cannot
    // be opened yields no vectors.
    if (line.empty() || line[0] == '#' || line.rfind("key\t", 0) == 0) continue;
    std::vector<std::string> fields;
    std::stringstream fields_in(line);
    for (std::string field; std::getline(fields_in, field, '\t');) fields.push_back(field);
    // Padding to five fields lets a short line read as empty byte strings instead of indexing past
    // the end.
    fields.resize(5);
    vectors.push_back({from_hex(fields[0]), from_hex(fields[1]), from_hex(fields[2]),
                       from_hex(fields[3]), from_hex(fields[4])});
  }
  return vectors;
}

TEST(SealedResource, MatchesPublishedGcmVectors) {
  const std::vector<Vector> vectors = load_vectors();
  ASSERT_GE(vectors.size(), 3u) << "vectors missing from " << kVectorFile;
  for (const Vector& v : vectors) {
    SCOPED_TRACE("plaintext bytes: " + std::to_string(v.plaintext.size()));
    ASSERT_EQ(v.iv.size(), kSealNonceSize);
    SealNonce nonce{};
    std::copy(v.iv.begin(), v.iv.end(), nonce.begin());
    // The expected image is the vector's nonce, ciphertext and tag joined in that order.
    const std::string expected = v.iv + v.ciphertext + v.tag;

    SealResult sealed = seal_resource_with_nonce(v.plaintext, v.key, nonce);
    ASSERT_EQ(sealed.status, SealStatus::sealed);
    EXPECT_EQ(sealed.sealed, expected);

    UnsealResult unsealed = unseal_resource(expected, v.key);
    ASSERT_EQ(unsealed.status, UnsealStatus::unsealed);
    EXPECT_EQ(unsealed.content, v.plaintext);
  }
}

TEST(SealedResource, RoundTripsAndAddsExactly28Bytes) {
  // Sizes sit beside the nonce size, one block, the 28-byte overhead and 64 KiB; for example, 1000
  // bytes of content must seal to 1028 bytes.
  for (std::size_t size : {0u, 1u, 11u, 12u, 16u, 27u, 28u, 1000u, 70000u}) {
    SCOPED_TRACE("content bytes: " + std::to_string(size));
    const std::string content = content_of_size(size);
    const std::string sealed = sealed_or_fail(content);
    ASSERT_EQ(sealed.size(), size + kSealOverhead);
    UnsealResult unsealed = unseal_resource(sealed, kKey);
    ASSERT_EQ(unsealed.status, UnsealStatus::unsealed);
    EXPECT_EQ(unsealed.content, content);
  }
}

TEST(SealedResource, SealingTwiceDrawsAFreshNonce) {
  const std::string content = content_of_size(100);
  const std::string first = sealed_or_fail(content);
  const std::string second = sealed_or_fail(content);
  EXPECT_NE(first.substr(0, kSealNonceSize), second.substr(0, kSealNonceSize));
  EXPECT_NE(first.substr(kSealNonceSize), second.substr(kSealNonceSize));
  EXPECT_EQ(unseal_resource(first, kKey).content, content);
  EXPECT_EQ(unseal_resource(second, kKey).content, content);
}

TEST(SealedResource, ShortImagesAreMalformedOrNotAuthentic) {
  for (std::size_t size = 0; size < kSealOverhead; ++size) {
    SCOPED_TRACE("image bytes: " + std::to_string(size));
    UnsealResult result = unseal_resource(std::string(size, 'x'), kKey);
    // Below the nonce size an image cannot be split and is malformed; from there up to 27 bytes it
    // fails the tag check instead.
    EXPECT_EQ(result.status,
              size < kSealNonceSize ? UnsealStatus::malformed : UnsealStatus::not_authentic);
    EXPECT_TRUE(result.content.empty());
  }
}

TEST(SealedResource, AnyChangedBitIsRefused) {
  // Covers the nonce (bytes 0-11), the ciphertext and the tag (last 16).
  const std::string sealed = sealed_or_fail(content_of_size(40));
  // 68 bytes (40 of content plus 28) give 544 single-bit flips, each made on a fresh copy of the
  // image.
  for (std::size_t byte = 0; byte < sealed.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string altered = sealed;
      altered[byte] = static_cast<char>(altered[byte] ^ (1 << bit));
      UnsealResult result = unseal_resource(altered, kKey);
      ASSERT_EQ(result.status, UnsealStatus::not_authentic) << "byte " << byte << " bit " << bit;
      ASSERT_TRUE(result.content.empty());
    }
  }
}

TEST(SealedResource, CutOrExtendedImagesAreRefused) {
  const std::string sealed = sealed_or_fail(content_of_size(40));
  EXPECT_EQ(unseal_resource(sealed.substr(0, sealed.size() - 1), kKey).status,
            UnsealStatus::not_authentic);
  EXPECT_EQ(unseal_resource(sealed + '\0', kKey).status, UnsealStatus::not_authentic);
  EXPECT_EQ(unseal_resource(sealed.substr(1), kKey).status, UnsealStatus::not_authentic);
}

TEST(SealedResource, OtherKeyIsNotAuthentic) {
  const std::string empty_sealed = sealed_or_fail("");
  const std::string sealed = sealed_or_fail(content_of_size(40));
  EXPECT_EQ(unseal_resource(empty_sealed, kOtherKey).status, UnsealStatus::not_authentic);
  EXPECT_EQ(unseal_resource(sealed, kOtherKey).status, UnsealStatus::not_authentic);
}

TEST(SealedResource, KeyOfWrongSizeIsRefusedBothWays) {
  const std::string sealed = sealed_or_fail("content");
  // A 31-byte key is refused as cipher_failed when sealing, while a 33-byte key used for unsealing
  // reports not_authentic.
  EXPECT_EQ(seal_resource("content", kKey.substr(0, 31)).status, SealStatus::cipher_failed);
  EXPECT_EQ(unseal_resource(sealed, kKey + "x").status, UnsealStatus::not_authentic);
}

}  // namespace
}  // namespace velk
