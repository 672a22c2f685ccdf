// UTF-8 <-> UTF-16 for the registry's files and paths. Invalid bytes and lone
// surrogates become U+FFFD so that one bad byte never costs the rest of a
// file; 4-byte forms become surrogate pairs and back.
#pragma once

#include <string>
#include <string_view>

namespace registry_text {

std::u16string decodeUtf8(std::string_view bytes);
std::string encodeUtf8(std::u16string_view text);

} // namespace registry_text
