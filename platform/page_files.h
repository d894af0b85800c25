// Serving the page folder: which file a request path names, and how it is labelled.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The file under folder that a request path ("/a/b.js", percent-encoded, query and fragment
// already removed) names, or nothing when the path is malformed, climbs out of the folder or
// the file (after resolving links) lies outside it, or is not a regular file.
std::optional<std::string> ResolvePageFile(const std::string& folder, const std::string& requestPath);

// The content type for a file name, by its extension; text types carry charset=utf-8.
std::string PageContentType(const std::string& fileName);

}  // namespace platform
