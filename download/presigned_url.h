// Which transfer a URL takes: pre-signed object-storage URLs go direct over HTTP.
#pragma once

#include <string>

// True when the lower-cased URL contains storageHost and "x-amz-algorithm=" (plain substrings).
bool IsPresignedStorageUrl(const std::string& url, const std::string& storageHost);
// With the build setting kObjectStorageHost.
bool IsPresignedStorageUrl(const std::string& url);
