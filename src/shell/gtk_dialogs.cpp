/*
 * These methods implement the native dialogs with GTK: file choosers are GtkFileChooserNative and
 * messages are GtkMessageDialog. Each dialog is shown without waiting for it. The done callback is
 * moved to the heap and attached as the user data of the "response" handler. That handler takes
 * the callback back into a unique_ptr, releases the dialog and calls done once. Open and save set
 * up the chooser (local files only, filters, start folder) before run_chooser shows it.
 */
#include "shell/gtk_dialogs.hpp"

#include <filesystem>
#include <memory>

namespace velk {

namespace {

// Carries the callback on the heap from run_chooser to on_chooser_response.
struct PathRequest {
  std::function<void(PathAnswer)> done;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
      // Each extension gives two patterns, the one as given and its uppercase form, e.g. "xlsx"
      // adds "*.xlsx" and "*.XLSX".
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      // File names on Linux are case-sensitive; "DATA.XLSX" is still a workbook.
      gchar* upper = g_utf8_strup(pattern.c_str(), -1);
      gtk_file_filter_add_pattern(gtk_filter, upper);
      g_free(upper);
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes ownership
  }
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // This takes back the PathRequest allocated in run_chooser, so it is freed when the handler
  // returns.
  std::unique_ptr<PathRequest> request(static_cast<PathRequest*>(data));
  std::optional<std::string> path;
  // Any response other than accept gives nullopt, which the page receives as a cancel. An accept
  // that yields no file name does the same.
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      path = file;
      g_free(file);
    }
  }
  // The chooser's reference from creation is dropped before done runs, so done never sees a live
  // chooser.
  g_object_unref(dialog);
  request->done(std::move(path));
}

void run_chooser(GtkFileChooserNative* chooser, std::function<void(PathAnswer)> done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The handler is connected before the dialog is shown, so no response can arrive without it.
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response),
                   new PathRequest{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void GtkDialogs::open(const OpenDialogOptions& options, std::function<void(PathAnswer)> done) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent_, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, FALSE);
  gtk_file_chooser_set_local_only(fc, TRUE);
  // Filters are added only when choosing files, not folders.
  if (!options.directory) add_filters(fc, options.filters);
  // For open, the default path is always used as the starting folder.
  if (!options.default_path.empty())
    gtk_file_chooser_set_current_folder(fc, options.default_path.c_str());
  run_chooser(chooser, std::move(done));
}

void GtkDialogs::save(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                  parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(fc, TRUE);
  // The user is asked before an existing file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, options.filters);
  if (!options.default_path.empty()) {
    std::error_code ec;
    std::filesystem::path start(options.default_path);
    // A default path that is an existing folder becomes the start folder. Anything else is split
    // into folder and suggested name: "/home/u/out.xlsx" gives the folder "/home/u" and the name
    // "out.xlsx", while "out.xlsx" alone sets only the name. The error_code form makes a missing
    // path count as not a folder instead of throwing.
    if (std::filesystem::is_directory(start, ec)) {
      gtk_file_chooser_set_current_folder(fc, start.c_str());
    } else {
      if (start.has_parent_path())
        gtk_file_chooser_set_current_folder(fc, start.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, start.filename().c_str());
    }
  }
  run_chooser(chooser, std::move(done));
}

void GtkDialogs::message(const MessageOptions& options, std::function<void(Result<void>)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options.kind == MessageKind::warning) type = GTK_MESSAGE_WARNING;
  if (options.kind == MessageKind::error) type = GTK_MESSAGE_ERROR;
  // The text is passed as the argument of "%s", so a % in the message is shown as written.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                             "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  // The callback lives on the heap until the response handler takes it back.
  auto* pending = new std::function<void(Result<void>)>(std::move(done));
  // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. The
  // response code is ignored, so every response counts as success after the dialog is destroyed.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
                     std::unique_ptr<std::function<void(Result<void>)>> callback(
                         static_cast<std::function<void(Result<void>)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(self));
                     (*callback)(Result<void>());
                   }),
                   pending);
  gtk_widget_show(dialog);
}

}  // namespace velk
