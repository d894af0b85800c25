// The origin the WebView2 layer judges messages and navigations by.
#include <gtest/gtest.h>

#include "platform/windows/web_view_webview2.h"

namespace {

// The host is lowercased, and path, query and fragment are dropped. Port 443 disappears because it
// is the default for https, while 8443 stays. The host that merely begins with the app's name is
// kept whole, so comparing for equality tells them apart. Addresses other than http and https give
// an empty origin.
TEST(WebOrigin, OnlyWebAddressesHaveOneAndItIsWrittenAsTheBrowserWritesIt) {
  const struct {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"https://app.product-downloader.invalid/index.html", "https://app.product-downloader.invalid"},
      {"https://App.Product-Downloader.INVALID/lib/main.js?x#y", "https://app.product-downloader.invalid"},
      {"https://app.product-downloader.invalid:443/", "https://app.product-downloader.invalid"},
      {"https://app.product-downloader.invalid:8443/", "https://app.product-downloader.invalid:8443"},
      {"http://example.com/", "http://example.com"},
      {"https://app.product-downloader.invalid.evil.example/", "https://app.product-downloader.invalid.evil.example"},
      {"about:blank", ""},
      {"file:///C:/Windows/win.ini", ""},
      {"javascript:alert(1)", ""},
      {"ms-settings:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WebOrigin(c.uri), c.origin) << c.uri;
}

}  // namespace
