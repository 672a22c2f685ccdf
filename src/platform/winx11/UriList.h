// The text/uri-list a desktop drop source offers (RFC 2483): one URI a line,
// lines ending in CR LF (LF accepted), '#' starting a comment line. We keep
// the local files only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

// The local paths of `list`, in order. Only file: URIs whose host is empty,
// "localhost" or `hostName` are kept, percent-decoded. A URI whose path holds
// a control byte (raw or escaped, NUL included) or is not valid UTF-8, whose
// path is not absolute, or is longer than PATH_MAX is refused whole, never
// truncated; any other scheme is skipped. A query or fragment is no part of the path.
std::vector<std::u16string> parseUriList(std::string_view list, std::string_view hostName);

} // namespace win
