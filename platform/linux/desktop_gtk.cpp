#include "platform/linux/desktop_gtk.h"

#include <glib-unix.h>

#include <csignal>
#include <thread>

#include "branding.h"

namespace platform {

namespace {

constexpr char kIconResourceFolder[] = "/org/vornhal/product-downloader/icons/";
// Window icons only; larger renderings come from the installed icon theme (.desktop file).
constexpr int kIconSizes[] = {16, 32, 48, 64};
// Without a compositor GTK draws resize borders around a client-side frame; the window is
// fixed, so the title bar alone is the frame and the outer size is exactly the one asked for.
constexpr char kFrameStyle[] =
    ".solid-csd decoration { padding: 0; border-width: 0; box-shadow: none; margin: 0; }"
    ".solid-csd headerbar { margin: 0; }";

// The title bar: a header bar with a close button only.
GtkWidget* NewTitleBar(const std::string& title) {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
  return bar;
}

int PreferredHeight(GtkWidget* widget) {
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(widget, &minimum, &natural);
  return natural > minimum ? natural : minimum;
}

GList* ProgramIcons() {
  GList* icons = nullptr;
  for (const int size : kIconSizes) {
    const std::string path = std::string(kIconResourceFolder) + std::to_string(size) + ".png";
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, icon);
  }
  return icons;
}

gboolean RunTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

struct DelayedPost {
  GtkHostWindow* window;
  unsigned message;
};

}  // namespace

void RunOnMainLoop(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, new std::function<void()>(std::move(task)), DeleteTask);
}

bool StartWindowing() {
  // The desktop entry finds the window by this name (StartupWMClass).
  g_set_prgname(branding::kPackageName);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  GtkCssProvider* style = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(style, kFrameStyle, -1, nullptr)) {
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(style);
  GList* icons = ProgramIcons();
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  return true;
}

void StopWindowing() {
  // GTK keeps nothing that must be ended on this thread.
}

Rect PrimaryScreen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

std::unique_ptr<HostWindow> CreateHostWindow(const WindowLayout& layout) {
  auto window = std::make_unique<GtkHostWindow>(layout);
  if (!window->Widget()) return nullptr;
  return window;
}

FrameExtent WindowFrame(const HostWindow& window) {
  const auto* gtk = dynamic_cast<const GtkHostWindow*>(&window);
  return gtk ? gtk->Frame() : FrameExtent{};
}

void PlaceWindow(HostWindow& window, int x, int y) {
  if (auto* gtk = dynamic_cast<GtkHostWindow*>(&window)) gtk->MoveTo(x, y);
}

GtkHostWindow::GtkHostWindow(const WindowLayout& layout) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return;
  g_object_ref_sink(window_);  // kept valid for the signal handlers until the process ends
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, layout.title.c_str());
  GtkWidget* bar = NewTitleBar(layout.title);
  gtk_window_set_titlebar(window, bar);
  gtk_widget_show(bar);
  // Not resizable: GTK then fixes the minimum and maximum size, so window managers offer no
  // maximise either.
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_NONE);

  // The outer size includes the title bar; the client area is what is left below it.
  titleBarHeight_ = PreferredHeight(bar);
  client_ = {0, 0, layout.width, layout.height > titleBarHeight_ ? layout.height - titleBarHeight_ : 0};
  // A layout's size is its own, whatever its child asks for: a web view asks for the height of
  // its page, and a fixed window must not grow with a long page.
  frame_ = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_size_request(frame_, client_.width, client_.height);
  gtk_container_add(GTK_CONTAINER(window), frame_);
  gtk_widget_show(frame_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  // Delete events are dropped while a popup holds a grab; a termination request asks the page itself.
  terminateSource_ = g_unix_signal_add(SIGTERM, OnTerminateSignal, this);
  loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkHostWindow::~GtkHostWindow() {
  if (terminateSource_) g_source_remove(terminateSource_);
  if (loop_) g_main_loop_unref(loop_);
  if (window_) g_object_unref(window_);
}

void GtkHostWindow::SetProcedure(Procedure procedure) { procedure_ = std::move(procedure); }

bool GtkHostWindow::Post(unsigned message, std::unique_ptr<std::string> script) {
  if (destroyed_.load()) return false;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({message, std::move(script)});
    schedule = !drainScheduled_;
    drainScheduled_ = true;
  }
  // One queue for every thread keeps each thread's messages in the order posted. The idle
  // source always waits for the loop, even when called on the UI thread before it runs.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, OnDrain, this, nullptr);
  return true;
}

bool GtkHostWindow::PostDelayed(unsigned message, int delayMs) {
  if (destroyed_.load()) return false;
  auto* post = new DelayedPost{this, message};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delayMs > 0 ? delayMs : 0),
      [](gpointer data) -> gboolean {
        auto* delayed = static_cast<DelayedPost*>(data);
        delayed->window->Post(delayed->message);
        return G_SOURCE_REMOVE;
      },
      post, [](gpointer data) { delete static_cast<DelayedPost*>(data); });
  return true;
}

gboolean GtkHostWindow::OnDrain(gpointer self) {
  static_cast<GtkHostWindow*>(self)->Drain();
  return G_SOURCE_REMOVE;
}

void GtkHostWindow::Drain() {
  // Only what was queued so far: messages posted meanwhile wait for the next turn of the loop,
  // so a message that posts another cannot starve drawing and input.
  std::deque<Queued> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    drainScheduled_ = false;
  }
  for (Queued& item : batch) {
    if (destroyed_.load()) break;  // what is left is freed with the batch
    if (procedure_) procedure_(item.message, std::move(item.script));
  }
}

void GtkHostWindow::CloseRequest() {
  if (!destroyed_.load() && procedure_) procedure_(kMsgClose, nullptr);
}

gboolean GtkHostWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkHostWindow*>(self)->CloseRequest();
  return TRUE;  // the window stays until the page agrees
}

gboolean GtkHostWindow::OnTerminateSignal(gpointer self) {
  static_cast<GtkHostWindow*>(self)->CloseRequest();
  return G_SOURCE_CONTINUE;
}

void GtkHostWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->destroyed_.store(true);
  window->visible_.store(false);
  if (window->procedure_) window->procedure_(kMsgDestroy, nullptr);
}

void GtkHostWindow::OnUiThread(std::function<void()> task) {
  if (std::this_thread::get_id() == uiThread_) {
    task();
    return;
  }
  RunOnMainLoop(std::move(task));
}

void GtkHostWindow::Show() {
  if (destroyed_.load()) return;
  visible_.store(true);
  OnUiThread([this] { ShowNow(); });
}

void GtkHostWindow::Hide() {
  if (destroyed_.load()) return;
  visible_.store(false);
  OnUiThread([this] { HideNow(); });
}

void GtkHostWindow::Minimize() {
  if (destroyed_.load()) return;
  OnUiThread([this] {
    if (!destroyed_.load()) gtk_window_iconify(GTK_WINDOW(window_));
  });
}

void GtkHostWindow::ShowNow() {
  if (destroyed_.load() || !visible_.load()) return;
  // A window shown again comes back where it was, not where the window manager would put it.
  gtk_window_move(GTK_WINDOW(window_), x_, y_);
  gtk_widget_show(window_);
}

void GtkHostWindow::HideNow() {
  if (destroyed_.load() || visible_.load()) return;
  if (gtk_widget_get_visible(window_)) gtk_window_get_position(GTK_WINDOW(window_), &x_, &y_);
  gtk_widget_hide(window_);
  // The UI thread may block right after this (the installer launch waits on it): send the
  // unmap now rather than on the next turn of the loop.
  gdk_display_flush(gtk_widget_get_display(window_));
}

void GtkHostWindow::MoveTo(int x, int y) {
  x_ = x;
  y_ = y;
  if (!destroyed_.load()) gtk_window_move(GTK_WINDOW(window_), x_, y_);
}

bool GtkHostWindow::SetContent(GtkWidget* content) {
  if (destroyed_.load()) return false;
  // The layout gives its child its minimum size: the client area until the bounds are set.
  gtk_widget_set_size_request(content, client_.width, client_.height);
  gtk_layout_put(GTK_LAYOUT(frame_), content, 0, 0);
  gtk_widget_show(content);
  return true;
}

void GtkHostWindow::Destroy() {
  if (destroyed_.load()) return;
  gtk_widget_destroy(window_);  // "destroy" delivers kMsgDestroy before this returns
}

void GtkHostWindow::Quit(int exitCode) {
  exitCode_ = exitCode;
  quit_ = true;
  if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

int GtkHostWindow::RunLoop() {
  if (!quit_) g_main_loop_run(loop_);
  return exitCode_;
}

}  // namespace platform
