// GtkDialogs: the native dialogs of the window (GtkFileChooserNative for files
// and folders, GtkMessageDialog for messages), each modal to the window and
// answered through the main loop without blocking it.
#pragma once

#include <gtk/gtk.h>

#include "shell/dialogs.hpp"

namespace velk {

class GtkDialogs : public NativeDialogs {
 public:
  /// `parent` is the window the dialogs belong to; it must outlive them.
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  void open(const OpenDialogOptions& options, std::function<void(PathAnswer)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) override;
  void message(const MessageOptions& options, std::function<void(Result<void>)> done) override;

 private:
  GtkWindow* parent_;
};

}  // namespace velk
