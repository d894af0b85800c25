// The process-wide record through which every thread finds the main window.
#pragma once

namespace platform {
class HostWindow;
}

struct AppHandles {
  platform::HostWindow* mainWindow = nullptr;  // set once by the host before any worker exists
};

// Created once by the entry point and never freed.
extern AppHandles* g_appHandles;
