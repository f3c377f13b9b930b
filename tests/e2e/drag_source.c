// Test-only drag source: a small window at a fixed place that offers one file as a
// text/uri-list drag, as a file manager does. The end-to-end run drags from it with xdotool.
//   drag_source FILE X Y
// Prints "ready" once shown, "drag-begin" when a drag starts and "drag-end OK|FAILED" when it
// ends.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gchar* uri;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time,
                   gpointer p) {
  (void)w, (void)c, (void)info, (void)time, (void)p;
  gchar* uris[] = {uri, NULL};
  gtk_selection_data_set_uris(data, uris);
}

static void on_begin(GtkWidget* w, GdkDragContext* c, gpointer p) {
  (void)w, (void)c, (void)p;
  printf("drag-begin\n");
  fflush(stdout);
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer p) {
  (void)w, (void)p;
  // drag-end comes before the drop's status is known; drag-failed reports a failure.
  printf("drag-end %s\n", gdk_drag_drop_succeeded(c) ? "OK" : "FAILED");
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget* w, GdkEvent* e, gpointer p) {
  (void)w, (void)e, (void)p;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    fprintf(stderr, "usage: drag_source FILE X Y\n");
    return 2;
  }
  GFile* file = g_file_new_for_commandline_arg(argv[1]);
  uri = g_file_get_uri(file);
  g_object_unref(file);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
