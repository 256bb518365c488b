// quittel-folder-picker: shows one modal GTK folder chooser and prints the chosen folder.
// Input only through the environment: QTL_TITLE (dialog title), QTL_START (folder to
// preselect when it exists). Output: the chosen path on standard output without a line end;
// nothing when the user cancels. Exit code 0 in both cases; non-zero when no dialog can be
// shown (no display, GTK cannot start).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 3;
  const char* title = std::getenv("QTL_TITLE");
  const char* start = std::getenv("QTL_START");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title ? title : "", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Abbrechen", GTK_RESPONSE_CANCEL, "_Auswählen",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (start != nullptr && g_file_test(start, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, start);
  }
  gtk_window_present(GTK_WINDOW(dialog));
  std::string chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  std::fwrite(chosen.data(), 1, chosen.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 4;
}
