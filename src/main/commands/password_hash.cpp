/*
 * Makes and checks Argon2id password hashes through libsodium, with a parser for the PHC string
 * layout that vets stored hashes before verification. hash_password and verify_password both first
 * pass sodium_ready, which initialises the library once per process. verify_password parses the
 * stored text and refuses it unless has_bounded_costs accepts its m and t values. Only then does
 * libsodium recompute the hash and compare.
 */
#include "main/commands/password_hash.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace velk {

namespace {

constexpr unsigned long long kIterations = 2;
// This is 19456 KiB expressed in bytes, because crypto_pwhash_str_alg takes its memory limit in
// bytes.
constexpr std::size_t kMemoryBytes = 19456u * 1024u;

bool sodium_ready() {
  // sodium_init answers 0 on first success and 1 if the library is already initialised, so both
  // count as ready. The static local makes the call run once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_b64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_value_char(char c) { return is_b64_char(c) || c == '.' || c == '-'; }

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

// Standard Base64 without padding: only its alphabet, and a length that a
// whole number of bytes can have.
bool is_unpadded_b64(std::string_view text) { return all_of(text, is_b64_char) && text.size() % 4 != 1; }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    // Every separator yields a part, including empty ones, so "a$$b" gives three parts and an
    // empty text gives one empty part. The result is never empty, which parse_phc_string relies on
    // when it reads fields[0].
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

Error invalid(std::string_view reason) { return fail("Invalid password hash: " + std::string(reason)); }

}  // namespace

Result<std::string> hash_password(std::string_view password) {
  if (!sodium_ready()) return fail("Failed to hash password: the crypto library could not be initialised");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kIterations, kMemoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail("Failed to hash password: out of memory");
  return std::string(out);
}

Result<PhcString> parse_phc_string(std::string_view text) {
  if (text.empty() || text.front() != '$') return invalid("it does not start with '$'");
  // For "$argon2id$v=19$m=19456,t=2,p=1$salt$hash" the split yields five fields, which are
  // consumed left to right through next.
  auto fields = split(text.substr(1), '$');
  std::size_t next = 0;

  PhcString phc;
  std::string_view id = fields[next++];
  if (id.empty() || id.size() > 32 || !all_of(id, is_id_char)) return invalid("bad algorithm identifier");
  phc.algorithm = id;

  // A v= field that contains a comma is not taken as a version. It falls through and is read as
  // the parameter list.
  if (next < fields.size() && fields[next].starts_with("v=") && fields[next].find(',') == std::string_view::npos) {
    std::string_view version = fields[next++].substr(2);
    if (version.empty() || !all_of(version, [](char c) { return c >= '0' && c <= '9'; }))
      return invalid("bad version");
    phc.version = version;
  }

  if (next < fields.size() && fields[next].find('=') != std::string_view::npos) {
    for (std::string_view param : split(fields[next++], ',')) {
      auto equals = param.find('=');
      if (equals == std::string_view::npos) return invalid("parameter without value");
      std::string_view name = param.substr(0, equals), value = param.substr(equals + 1);
      if (name.empty() || name.size() > 32 || !all_of(name, is_id_char)) return invalid("bad parameter name");
      if (value.empty() || value.size() > 64 || !all_of(value, is_value_char))
        return invalid("bad value of parameter " + std::string(name));
      phc.params.emplace_back(name, value);
    }
  }

  // Salt and hash are each optional, but a hash can only follow a salt, because the first
  // remaining field is always taken as the salt.
  if (next < fields.size()) {
    std::string_view salt = fields[next++];
    if (salt.size() < 4 || salt.size() > 64 || !all_of(salt, is_value_char)) return invalid("bad salt");
    phc.salt = salt;
  }
  if (next < fields.size()) {
    std::string_view hash = fields[next++];
    if (hash.empty() || !is_unpadded_b64(hash)) return invalid("bad hash encoding");
    phc.hash = hash;
  }
  if (next < fields.size()) return invalid("too many fields");
  return phc;
}

namespace {

// A decimal parameter value; nothing for any other text. Values too large
// for 64 bits answer the largest, which no bound admits.
std::optional<std::uint64_t> decimal_value(std::string_view text) {
  if (text.empty() || !all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return ~std::uint64_t{0};
  return value;
}

}  // namespace

bool has_bounded_costs(const PhcString& phc) {
  std::uint64_t memory = 0;  // parameters left out cost nothing here; the hasher refuses them
  std::uint64_t iterations = 1;
  for (const auto& [name, text] : phc.params) {
    const auto value = decimal_value(text);
    if (!value) continue;
    // A repeated m or t counts with its largest value.
    if (name == "m") memory = std::max(memory, *value);
    if (name == "t") iterations = std::max(iterations, *value);
  }
  if (memory > kMaxArgon2MemoryKib) return false;
  // Dividing instead of multiplying keeps m times t from overflowing. For m=19456 and t=2 the
  // limit is 4194304 / 19456 = 215 iterations, so the hash passes.
  return memory == 0 || iterations <= kMaxArgon2WorkKib / memory;
}

bool verify_password(std::string_view stored, std::string_view password) {
  if (!sodium_ready()) return false;
  const auto phc = parse_phc_string(stored);
  if (!phc || !has_bounded_costs(*phc)) return false;
  // libsodium reads the algorithm, version, parameters, salt and output
  // length from the string itself and compares in constant time.
  std::string terminated(stored);
  // The string_view need not end in a NUL, so the copy supplies the terminated C string that
  // libsodium reads.
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velk
