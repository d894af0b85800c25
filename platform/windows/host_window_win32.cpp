#include "platform/windows/host_window_win32.h"

#include <dwmapi.h>
#include <objbase.h>

#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// Desktop Window Manager attributes; older systems that lack one keep their default look.
constexpr DWORD kAttributeDarkMode = 20;        // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kAttributeCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kAttributeBackdrop = 38;        // DWMWA_SYSTEMBACKDROP_TYPE
constexpr DWORD kCornersRound = 2;              // DWMWCP_ROUND
constexpr DWORD kBackdropMainWindow = 2;        // DWMSBT_MAINWINDOW

// Internal: a delayed post asks the UI thread for a timer (timers belong to the window's thread).
constexpr UINT kMsgArmTimer = WM_APP + 1;

// The client area's colour until the page covers it, and behind the notice.
constexpr COLORREF kBackground = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kNoticeText = RGB(0xEE, 0xEE, 0xEE);
constexpr int kNoticeMargin = 24;

HBRUSH BackgroundBrush() {
  static HBRUSH brush = CreateSolidBrush(kBackground);  // lives as long as the process
  return brush;
}

void SetAppearance(HWND hwnd) {
  const DWORD backdrop = kBackdropMainWindow;
  DwmSetWindowAttribute(hwnd, kAttributeBackdrop, &backdrop, sizeof backdrop);
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(hwnd, kAttributeDarkMode, &dark, sizeof dark);
  const DWORD corners = kCornersRound;
  DwmSetWindowAttribute(hwnd, kAttributeCornerPreference, &corners, sizeof corners);
}

HFONT NewMessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

bool StartWindowing() {
  // The UI thread is a single-threaded apartment: the web view's objects live in it.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32HostWindow::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kLargeIconResource));
  windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(kSmallIconResource));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kHostWindowClass;
  RegisterClassExW(&windowClass);  // a class left from an earlier registration serves as well
  return true;
}

void StopWindowing() { CoUninitialize(); }

Rect PrimaryScreen() {
  // The work area: the window is centred on what the taskbar leaves free.
  RECT area{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
  }
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::unique_ptr<HostWindow> CreateHostWindow(const WindowLayout& layout) { return Win32HostWindow::Create(layout); }

FrameExtent WindowFrame(const HostWindow& /*window*/) {
  // What the frame adds around a client area of any size, for the host window's style.
  RECT rect{0, 0, 100, 100};
  if (!AdjustWindowRectEx(&rect, kHostWindowStyle, FALSE, 0)) return {};
  return {rect.right - rect.left - 100, rect.bottom - rect.top - 100};
}

void PlaceWindow(HostWindow& window, int x, int y) {
  if (auto* win32 = dynamic_cast<Win32HostWindow*>(&window)) {
    SetWindowPos(win32->Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

std::unique_ptr<Win32HostWindow> Win32HostWindow::Create(const WindowLayout& layout) {
  std::unique_ptr<Win32HostWindow> window(new Win32HostWindow());
  const std::wstring title = Utf8ToWide(layout.title);
  HWND hwnd = CreateWindowExW(0, kHostWindowClass, title.c_str(), kHostWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              layout.width, layout.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  window->hwnd_ = hwnd;
  // From here on the window's messages reach this object; before, the default procedure had them.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  // Set before the first display, so the title bar never flashes in the light theme.
  SetAppearance(hwnd);
  SetWindowTextW(hwnd, title.c_str());
  return window;
}

Win32HostWindow::~Win32HostWindow() {
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no message reaches this object any more
    if (OnUiThread()) DestroyWindow(hwnd_);
  }
  ForgetWindow();
}

void Win32HostWindow::SetProcedure(Procedure procedure) { procedure_ = std::move(procedure); }

bool Win32HostWindow::Post(unsigned message, std::unique_ptr<std::string> script) {
  std::lock_guard lock(mutex_);
  if (gone_) return false;
  if (message != kMsgExecuteScript) return PostMessageW(hwnd_, message, 0, 0) != 0;
  // Queued and posted under one lock, so scripts and their messages keep the same order.
  scripts_.push_back(std::move(script));
  if (PostMessageW(hwnd_, message, 0, 0)) return true;
  scripts_.pop_back();  // freed here: the window is gone or its queue is full
  return false;
}

bool Win32HostWindow::PostDelayed(unsigned message, int delayMs) {
  std::lock_guard lock(mutex_);
  if (gone_) return false;
  return PostMessageW(hwnd_, kMsgArmTimer, message, delayMs > 0 ? delayMs : 0) != 0;
}

void Win32HostWindow::Show() {
  visible_.store(true);
  if (!OnUiThread()) {
    // Never wait for the UI thread: it may be waiting for the installer.
    ShowWindowAsync(hwnd_, SW_SHOW);
    return;
  }
  ShowWindow(hwnd_, SW_SHOW);
  if (!shownOnce_) {
    shownOnce_ = true;
    // The first display may take the show mode the program was started with (minimised, say);
    // the window is always shown normally.
    if (IsIconic(hwnd_) || IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_SHOWNORMAL);
  }
}

void Win32HostWindow::Hide() {
  visible_.store(false);
  // From the UI thread at once: it may block right after (the installer launch waits on it).
  if (OnUiThread()) {
    ShowWindow(hwnd_, SW_HIDE);
  } else {
    ShowWindowAsync(hwnd_, SW_HIDE);
  }
}

void Win32HostWindow::Minimize() {
  if (OnUiThread()) {
    ShowWindow(hwnd_, SW_SHOWMINIMIZED);
  } else {
    ShowWindowAsync(hwnd_, SW_SHOWMINIMIZED);
  }
}

Rect Win32HostWindow::ClientRect() const {
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return {};
  return {0, 0, client.right - client.left, client.bottom - client.top};
}

void Win32HostWindow::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);  // WM_DESTROY reaches the procedure first
}

void Win32HostWindow::Quit(int exitCode) {
  exitCode_ = exitCode;
  PostQuitMessage(exitCode);
}

int Win32HostWindow::RunLoop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exitCode_;
}

void Win32HostWindow::ShowNotice(const std::string& text) {
  if (!hwnd_ || !IsWindow(hwnd_)) return;
  const std::wstring wide = Utf8ToWide(text);
  if (!notice_) {
    const Rect client = ClientRect();
    notice_ = CreateWindowExW(0, L"STATIC", wide.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, kNoticeMargin,
                              kNoticeMargin, client.width - 2 * kNoticeMargin, client.height - 2 * kNoticeMargin,
                              hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!notice_) return;
    noticeFont_.reset(NewMessageFont());
    if (noticeFont_) SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(noticeFont_.get()), TRUE);
  } else {
    SetWindowTextW(notice_, wide.c_str());
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT CALLBACK Win32HostWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* window = reinterpret_cast<Win32HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
  return window->OnMessage(message, wParam, lParam);
}

LRESULT Win32HostWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // the close button and Alt+F4 ask; the window stays until told to go
      Deliver(kMsgClose, nullptr);
      return 0;
    case WM_DESTROY:
      visible_.store(false);
      Deliver(kMsgDestroy, nullptr);
      return 0;
    case WM_NCDESTROY:
      ForgetWindow();
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case kMsgExecuteScript: {
      std::unique_ptr<std::string> script;
      {
        std::lock_guard lock(mutex_);
        if (scripts_.empty()) return 0;
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
      Deliver(kMsgExecuteScript, std::move(script));
      return 0;
    }
    case kMsgArmTimer:
      ArmTimer(static_cast<unsigned>(wParam), static_cast<UINT>(lParam));
      return 0;
    case WM_TIMER:
      FireTimer(wParam);
      return 0;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, BackgroundBrush());
      return 1;
    }
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wParam), kNoticeText);
      SetBkColor(reinterpret_cast<HDC>(wParam), kBackground);
      return reinterpret_cast<LRESULT>(BackgroundBrush());
    default:
      // The private range is the front end's: each message it posts reaches its procedure.
      if (message >= WM_USER && message < WM_APP) {
        Deliver(message, nullptr);
        return 0;
      }
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

void Win32HostWindow::Deliver(unsigned message, std::unique_ptr<std::string> script) {
  if (procedure_) procedure_(message, std::move(script));
}

void Win32HostWindow::ArmTimer(unsigned message, UINT delayMs) {
  const UINT_PTR id = nextTimer_++;
  if (!SetTimer(hwnd_, id, delayMs, nullptr)) {
    Post(message);  // no timer to be had: at once rather than never
    return;
  }
  timers_[id] = message;
}

void Win32HostWindow::FireTimer(UINT_PTR id) {
  KillTimer(hwnd_, id);
  const auto timer = timers_.find(id);
  if (timer == timers_.end()) return;
  const unsigned message = timer->second;
  timers_.erase(timer);
  Post(message);
}

void Win32HostWindow::ForgetWindow() {
  std::deque<std::unique_ptr<std::string>> unsent;
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    unsent.swap(scripts_);
  }
  timers_.clear();
  visible_.store(false);
}  // scripts that never reached the procedure are freed here

}  // namespace platform
