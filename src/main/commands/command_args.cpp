/*
 * Decodes the page's JSON arguments, key by key, into typed values for the command table. Each
 * decoder finds its key through find_key and builds failures with missing or mistyped. Every error
 * text passes through argument_error_text, so it names the command and the key. Conversion runs
 * the single-key decoders in a fixed chain and returns the first failure it meets.
 */
#include "main/commands/command_args.hpp"

#include "common/json_text.hpp"
#include "main/commands/router.hpp"

#include <optional>
#include <string>

namespace velk::args {

namespace {

// The member `key` of the arguments object; nothing when the arguments are
// not an object or lack the key.
const nlohmann::json* find_key(const nlohmann::json& args, const std::string& key) {
  // Arguments that are not an object, such as an array or null, are treated as having no keys, so
  // a required key then reports as missing.
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

Error missing(std::string_view command, const std::string& key) {
  return fail(argument_error_text(command, key, "missing required key " + key));
}

Error mistyped(std::string_view command, const std::string& key, std::string_view expected,
               const nlohmann::json& found) {
  return fail(argument_error_text(command, key,
                                  "expected " + std::string(expected) + ", found " + json_kind_name(found)));
}

// A required key; a null there is a value of the wrong kind.
Result<const nlohmann::json*> required(const nlohmann::json& args, const std::string& key,
                                       std::string_view command) {
  const nlohmann::json* value = find_key(args, key);
  if (value == nullptr) return missing(command, key);
  return value;
}

}  // namespace

Result<std::string> Text::decode(const nlohmann::json& args, std::string_view command) const {
  auto value = required(args, key, command);
  VELK_TRY(value);
  // Only a JSON string passes. A number such as 5 is reported as "expected a string, found an
  // integer" and is not converted.
  if (!(*value)->is_string()) return mistyped(command, key, "a string", **value);
  return (*value)->get<std::string>();
}

Result<std::vector<std::uint8_t>> Bytes::decode(const nlohmann::json& args, std::string_view command) const {
  auto value = required(args, key, command);
  VELK_TRY(value);
  const nlohmann::json& array = **value;
  if (!array.is_array()) return mistyped(command, key, "an array of byte values", array);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const nlohmann::json& element = array[i];
    std::optional<std::uint8_t> byte;
    // Both integer kinds are checked because nlohmann stores a non-negative number as unsigned and
    // a negative one as signed. A float such as 1.0 passes neither test and is refused.
    if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) {
      byte = static_cast<std::uint8_t>(element.get<std::uint64_t>());
    } else if (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
               element.get<std::int64_t>() <= 255) {
      byte = static_cast<std::uint8_t>(element.get<std::int64_t>());
    }
    if (!byte) {
      // An integer is echoed as its number, so [1, 300] gives "at index 1, found 300". Any other
      // value is echoed as its kind.
      std::string found = element.is_number_integer() ? std::to_string(element.get<std::int64_t>())
                          : element.is_number_unsigned() ? std::to_string(element.get<std::uint64_t>())
                                                         : json_kind_name(element);
      return fail(argument_error_text(command, key,
                                      "expected a byte value (0-255) at index " + std::to_string(i) +
                                          ", found " + found));
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

Result<bool> Flag::decode(const nlohmann::json& args, std::string_view command) const {
  const nlohmann::json* value = find_key(args, key);
  // Unlike the other decoders, this one never uses required. An absent key or null means false,
  // and only a present value that is not a boolean fails.
  if (value == nullptr || value->is_null()) return false;
  if (!value->is_boolean()) return mistyped(command, key, "a boolean", *value);
  return value->get<bool>();
}

Result<std::vector<MappingRow>> TableData::decode(const nlohmann::json& args, std::string_view command) const {
  auto value = required(args, key, command);
  VELK_TRY(value);
  auto rows = read_mapping_rows(**value);
  // The reader's own text, such as "row 2: ...", is wrapped so that it also names the command and
  // the key.
  if (!rows.ok()) return fail(argument_error_text(command, key, rows.error()));
  return std::move(rows).value();
}

Result<LocationItems> Locations::decode(const nlohmann::json& args, std::string_view command) const {
  auto value = required(args, key, command);
  VELK_TRY(value);
  auto items = read_location_items(**value);
  if (!items.ok()) return fail(argument_error_text(command, key, items.error()));
  return std::move(items).value();
}

Result<ConversionArguments> Conversion::decode(const nlohmann::json& args, std::string_view command) const {
  ConversionArguments decoded;
  std::string failure;
  // Decodes one key into its field and keeps the error text in failure. Returning false lets the
  // && chain below stop at the first bad key, so later keys are neither decoded nor reported.
  const auto into = [&](const auto& decoder, auto& field) {
    auto value = decoder.decode(args, command);
    if (!value.ok()) {
      failure = value.error();
      return false;
    }
    field = std::move(value).value();
    return true;
  };
  const bool complete = into(text("selectedFile"), decoded.selected_file) &&
                        into(text("selectedOutputDir"), decoded.selected_output_dir) &&
                        into(table_data("tableData"), decoded.table_data) &&
                        into(text("datasetId"), decoded.dataset_id) &&
                        into(text("displayDatasetId"), decoded.display_dataset_id) &&
                        into(text("redDataCheck"), decoded.red_data_check) &&
                        into(location_items("locationItems"), decoded.location_items) &&
                        into(flag("skipDataCleaning"), decoded.skip_data_cleaning) &&
                        into(flag("skipDataValidation"), decoded.skip_data_validation) &&
                        into(flag("skipRedDataCheck"), decoded.skip_red_data_check);
  if (!complete) return fail(std::move(failure));
  return decoded;
}

}  // namespace velk::args
