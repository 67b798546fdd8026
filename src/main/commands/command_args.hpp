// Decoders of command arguments, declared in the command table in decoding
// order (see router.hpp): one per JSON key, or one for a record of keys.
// Each reads its keys from the arguments object and answers the value or the
// router's argument error, which names the command and the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_arguments.hpp"

namespace velk::args {

/// A JSON string.
struct Text {
  using type = std::string;
  std::string key;
  Result<std::string> decode(const nlohmann::json& args, std::string_view command) const;
};

/// An array of byte values: JSON integers 0 to 255.
struct Bytes {
  using type = std::vector<std::uint8_t>;
  std::string key;
  Result<type> decode(const nlohmann::json& args, std::string_view command) const;
};

/// An optional yes/no: a JSON boolean; a missing key or null is false.
struct Flag {
  using type = bool;
  std::string key;
  Result<bool> decode(const nlohmann::json& args, std::string_view command) const;
};

/// The mapping rows (`tableData`): an array of TableRow objects or arrays,
/// handed on with their values in text form (read_mapping_rows).
struct TableData {
  using type = std::vector<MappingRow>;
  std::string key;
  Result<type> decode(const nlohmann::json& args, std::string_view command) const;
};

/// The locality switches (`locationItems`).
struct Locations {
  using type = LocationItems;
  std::string key;
  Result<type> decode(const nlohmann::json& args, std::string_view command) const;
};

/// The arguments of a conversion, each key decoded as above into the field
/// of its name, in this order, which is the order in which a failing key is
/// reported: the texts selectedFile and selectedOutputDir, tableData, the
/// texts datasetId, displayDatasetId and redDataCheck, locationItems, and the
/// switches skipDataCleaning, skipDataValidation and skipRedDataCheck.
struct Conversion {
  using type = ConversionArguments;
  Result<type> decode(const nlohmann::json& args, std::string_view command) const;
};

inline Text text(std::string key) { return Text{std::move(key)}; }
inline Bytes bytes(std::string key) { return Bytes{std::move(key)}; }
inline Flag flag(std::string key) { return Flag{std::move(key)}; }
inline TableData table_data(std::string key) { return TableData{std::move(key)}; }
inline Locations location_items(std::string key) { return Locations{std::move(key)}; }
inline Conversion conversion_arguments() { return Conversion{}; }

}  // namespace velk::args
