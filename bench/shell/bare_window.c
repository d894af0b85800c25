/* The baseline: a bare GTK window with a WebKitGTK view that loads the same page from the same
 * kind of scheme and prints the wall-clock time of the page's first message. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static const char *folder;

/* Answers a page request with the file at the URI's path below folder, read whole into memory; a
   file that can't be read fails the request. */
static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  gchar *path = g_build_filename(folder, webkit_uri_scheme_request_get_path(request), NULL);
  gchar *contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, NULL)) {
    GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(path);
    return;
  }
  /* The stream takes over contents and releases it with g_free, so only path and this function's
     own stream reference are dropped below. */
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length,
                                   g_str_has_suffix(path, ".html") ? "text/html" : "application/octet-stream");
  g_object_unref(stream);
  g_free(path);
}

/* Reports the first message alone; later ones are ignored, so the printed time stays that of the
   first. */
static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)result;
  (void)data;
  static gboolean seen = FALSE;
  if (seen) return;
  seen = TRUE;
  printf("first-message %.6f\n", (double)g_get_real_time() / 1e6);
  /* Output to a pipe is buffered, and the window keeps running after this line. */
  fflush(stdout);
}

/* GLib calls this from the main loop, not inside the signal handler, so calling GTK here is
   allowed. */
static gboolean on_term(gpointer loop) {
  gtk_main_quit();
  (void)loop;
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <page folder>\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  /* The scheme has to be registered before the load below, which asks for a "vrh" address. */
  webkit_web_context_register_uri_scheme(context, "vrh", serve, NULL, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* The signal's detail and the handler name registered next must both be "bench", or on_message
     is not called. Connecting first means no message can arrive unheard. */
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 420);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  /* Closing the window and SIGTERM both end gtk_main, and the program then returns 0. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vrh://bench/index.html");
  gtk_main();
  return 0;
}
