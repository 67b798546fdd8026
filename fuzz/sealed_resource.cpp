// The sealed-resource reader on a fuzzed file (which must be refused unless
// it is authentic, and never crash), and sealing round trips: the input
// sealed under the resource key must read back unchanged, and the same image
// with one byte flipped must be refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/encrypted_resource.hpp"
#include "platform/crypto/resource_key.hpp"
#include "platform/crypto/sealed_resource.hpp"
#include "support/require.hpp"
#include "support/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)velk::read_encrypted_resource(velk::fuzz::write_scratch_file("resource.enc", bytes));

  auto sealed = velk::seal_resource(bytes, velk::resource_key());
  velk::fuzz::require(sealed.status == velk::SealStatus::sealed, "sealing failed");
  auto content = velk::read_encrypted_resource(velk::fuzz::write_scratch_file("sealed.enc", sealed.sealed));
  velk::fuzz::require(content.ok() && *content == bytes, "a sealed image does not read back");

  std::string altered = sealed.sealed;
  altered[size % altered.size()] = static_cast<char>(altered[size % altered.size()] ^ 0x01);
  velk::fuzz::require(velk::unseal_resource(altered, velk::resource_key()).status == velk::UnsealStatus::not_authentic,
          "an altered image was accepted");
  return 0;
}
