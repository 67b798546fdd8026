/*
 * These functions turn the page's JSON arguments into the option structs of the dialogs. Optional
 * members are read through helpers that treat an absent member and null alike (empty text, false,
 * no filters). Any other wrong type is rejected with a message that names the member and the
 * operation. The first bad member stops the reading. Open and save share their filters,
 * defaultPath and title through one template. The message options map the text of kind to
 * MessageKind, and message_kind_name maps it back.
 */
#include "shell/dialogs.hpp"

namespace velk {

namespace {

using nlohmann::json;

// Reads an optional text member; absent or null gives the empty text.
Result<std::string> optional_text(const json& args, const char* key, const char* operation) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::string();
  if (!it->is_string())
    return fail(std::string("invalid args `") + key + "` for " + operation + ": expected a string");
  return it->get<std::string>();
}

// Only real booleans are accepted; the string "true" or the number 1 is rejected.
Result<bool> optional_flag(const json& args, const char* key, const char* operation) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return fail(std::string("invalid args `") + key + "` for " + operation + ": expected a boolean");
  return it->get<bool>();
}

// Each filter must be an object with a string name. Its extensions may be left out, which gives an
// empty list, but if present they must all be strings, e.g.
// [{"name":"Sheets","extensions":["xlsx",1]}] rejects the whole list. Extensions are kept exactly
// as given.
Result<std::vector<FileFilter>> filters_from_json(const json& args, const char* operation) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  auto bad = [&] {
    return fail(std::string("invalid args `filters` for ") + operation +
                ": expected a list of {name, extensions}");
  };
  if (!it->is_array()) return bad();
  for (const json& item : *it) {
    // The name is checked through value() first, so item["name"] on the next line runs only when
    // the member exists and is a string.
    if (!item.is_object() || !item.value("name", json()).is_string()) return bad();
    FileFilter filter{item["name"].get<std::string>(), {}};
    const json extensions = item.value("extensions", json::array());
    if (!extensions.is_array()) return bad();
    for (const json& ext : extensions) {
      if (!ext.is_string()) return bad();
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The fields that the open and the save dialog share.
template <class Options>
Result<void> read_file_dialog_fields(const json& args, const char* operation, Options& options) {
  // The members are read in the order filters, defaultPath, title, and only the first error is
  // reported.
  auto filters = filters_from_json(args, operation);
  VELK_TRY(filters);
  options.filters = std::move(*filters);
  auto path = optional_text(args, "defaultPath", operation);
  VELK_TRY(path);
  options.default_path = std::move(*path);
  auto title = optional_text(args, "title", operation);
  VELK_TRY(title);
  options.title = std::move(*title);
  return {};
}

}  // namespace

Result<OpenDialogOptions> open_options_from_json(const json& args) {
  constexpr const char* op = "dialog.open";
  OpenDialogOptions options;
  auto multiple = optional_flag(args, "multiple", op);
  VELK_TRY(multiple);
  // "multiple": true is refused before any other member is read; false or absent is allowed.
  if (*multiple) return fail("dialog.open chooses one file or one folder, not several");
  auto directory = optional_flag(args, "directory", op);
  VELK_TRY(directory);
  options.directory = *directory;
  VELK_TRY(read_file_dialog_fields(args, op, options));
  return options;
}

Result<SaveDialogOptions> save_options_from_json(const json& args) {
  SaveDialogOptions options;
  VELK_TRY(read_file_dialog_fields(args, "dialog.save", options));
  return options;
}

Result<MessageOptions> message_options_from_json(const json& args) {
  constexpr const char* op = "dialog.message";
  MessageOptions options;
  auto message = optional_text(args, "message", op);
  VELK_TRY(message);
  options.message = std::move(*message);
  auto title = optional_text(args, "title", op);
  VELK_TRY(title);
  options.title = std::move(*title);
  auto kind = optional_text(args, "kind", op);
  VELK_TRY(kind);
  // The match is case-sensitive: an absent or empty kind means info, while "Info" is rejected.
  if (kind->empty() || *kind == "info") {
    options.kind = MessageKind::info;
  } else if (*kind == "warning") {
    options.kind = MessageKind::warning;
  } else if (*kind == "error") {
    options.kind = MessageKind::error;
  } else {
    return fail("invalid args `kind` for dialog.message: expected info, warning or error");
  }
  return options;
}

// Info has no return inside the switch, so it falls through to the final return, as would a value
// outside the enum.
std::string_view message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return "warning";
    case MessageKind::error: return "error";
    case MessageKind::info: break;
  }
  return "info";
}

}  // namespace velk
