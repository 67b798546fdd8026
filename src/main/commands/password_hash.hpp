// Argon2id password hashes in the PHC string format
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>"), made and checked with
// libsodium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace velk {

/// The fields of a PHC string:
/// $<id>[$v=<version>][$<name>=<value>(,<name>=<value>)*][$<salt>[$<hash>]]
struct PhcString {
  std::string algorithm;
  std::optional<std::string> version;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> salt;  // as written (Base64 without padding)
  std::optional<std::string> hash;  // as written (Base64 without padding)
};

/// Hashes the UTF-8 bytes of `password` with Argon2id, version 19, 19456 KiB,
/// 2 iterations, parallelism 1, a fresh 16-byte salt from the system's secure
/// random source and a 32-byte output. Error: "Failed to hash password: {}".
Result<std::string> hash_password(std::string_view password);

/// Parses a PHC string. Error: "Invalid password hash: {}" saying what is
/// malformed.
Result<PhcString> parse_phc_string(std::string_view text);

/// The costliest Argon2 parameters a stored hash may ask for: at most 1 GiB
/// of memory (m, in KiB), and memory times iterations (m × t) at most 4 GiB,
/// so one verification takes a few seconds at worst. Our own hashes ask for
/// m=19456, t=2 (38 MiB of work), the strongest presets of other tools
/// (libsodium's "sensitive", t=4 with 1 GiB; PHP's and RFC 9106's t=3 or 4
/// with 64 MiB) fit; t=4294967295 or m=4194304, t=1000 never finish.
inline constexpr std::uint64_t kMaxArgon2MemoryKib = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxArgon2WorkKib = std::uint64_t{4} << 20;

/// Whether the memory and iteration counts (m, t) that `phc` records stay
/// within the bounds above. Values that are not decimal numbers are left to
/// the hasher, which refuses them.
bool has_bounded_costs(const PhcString& phc);

/// Whether `password` matches the PHC string `stored`, recomputed with the
/// algorithm, version, parameters, salt and output length the string records
/// and compared in constant time. Anything that cannot be verified (no salt
/// or hash, an algorithm or parameter the hasher refuses, costs beyond the
/// bounds above) is false.
bool verify_password(std::string_view stored, std::string_view password);

}  // namespace velk
