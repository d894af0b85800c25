/*
 * Recognizes pre-signed URLs by text search, without parsing them; URL and host are both
 * lower-cased, so letter case does not matter.
 */
#include "download/presigned_url.h"

#include "base/text.h"
#include "build_settings.h"

bool IsPresignedStorageUrl(const std::string& url, const std::string& storageHost) {
  const std::string lower = ToLowerAscii(url);
  return lower.find(ToLowerAscii(storageHost)) != std::string::npos &&
         lower.find("x-amz-algorithm=") != std::string::npos;
}

bool IsPresignedStorageUrl(const std::string& url) {
  return IsPresignedStorageUrl(url, build_settings::kObjectStorageHost);
}
