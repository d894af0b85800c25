// The scripts that give the page its side of the bridge.
#pragma once

namespace platform::bridge_scripts {

// Name of the isolated script world that carries messages to the native side, and of its handler.
#define VRH_BRIDGE_HANDLER "vrhBridge"
inline constexpr char kWorld[] = "vrh-bridge";
inline constexpr char kHandler[] = VRH_BRIDGE_HANDLER;
// DOM event the page world raises for the relay; the page world has no handle of its own.
#define VRH_BRIDGE_EVENT "vrh-bridge-post"

// Page world, every frame: window.chrome.webview.postMessage(value) sends the value as JSON.
inline constexpr char kPageShim[] = R"JS((() => {
  const eventName = ')JS" VRH_BRIDGE_EVENT R"JS(';
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const webview = Object.freeze({
    postMessage(value) {
      const text = stringify(value);
      dispatch.call(document, new Custom(eventName, { detail: text === undefined ? 'null' : text }));
    },
  });
  const chrome = window.chrome || {};
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  if (!window.chrome) Object.defineProperty(window, 'chrome', { value: chrome, enumerable: true });
})();)JS";

// Isolated world, injected only where the allow list matches the page's origin: relays the
// page world's messages with where they came from, as seen from this world.
inline constexpr char kRelay[] = R"JS((() => {
  const handler = window.webkit.messageHandlers[')JS" VRH_BRIDGE_HANDLER R"JS('];
  document.addEventListener(')JS" VRH_BRIDGE_EVENT R"JS(', (event) => {
    if (typeof event.detail !== 'string') return;
    handler.postMessage({ json: event.detail, origin: window.location.origin, top: window === window.top });
  }, true);
})();)JS";

#undef VRH_BRIDGE_EVENT
#undef VRH_BRIDGE_HANDLER

// Shown under the page's own address when the page folder cannot answer it, so the user learns
// why the window is empty and the close button still closes it. Its answer is the graceful
// one: work an earlier page started is still cancelled and its folders removed.
inline constexpr char kMissingPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; padding: 24px; background: #242424; color: #eee; font: 15px sans-serif; }
h1 { font-size: 18px; }
</style></head><body>
<h1>This program's page is missing</h1>
<p>The folder UI beside the program does not hold the page. Reinstall the program.</p>
<script>window.requestClose = () => window.chrome.webview.postMessage({ action: 'doClose' });</script>
</body></html>)HTML";

}  // namespace platform::bridge_scripts
