// Brings up the host object and the control inside the host window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/web_view.h"

struct SetupWebView;

// The platform's loader: starts the environment, which completes later through the loop.
using WebViewLoader = std::function<int(platform::EnvironmentCompleted completed)>;

// Finds the page folder (shell/page_folder.h) and starts the logger.
SetupWebView* CreateSetupWebView(platform::HostWindow* window);

void InitializeSetupWebView(SetupWebView& host, const WebViewLoader& loader);
int OnWebViewEnvironmentCompleted(SetupWebView& host, int code, std::unique_ptr<platform::WebViewEnvironment> environment);
int OnWebViewControllerCompleted(SetupWebView& host, int code, std::unique_ptr<platform::WebView> view);

// UI thread, once the loop has ended: the control goes (the host object itself stays).
void ReleaseWebView(SetupWebView& host);

// The scheme the page is served under, its origin and the first page under it (which tells
// the page of an unattended run).
std::string PageScheme();
std::string PageOrigin();
std::string StartAddress(bool unattended = false);
