// The process's one FreeType library and the lock every FreeType call is made
// under, shared by the window layer's fonts and the label glyph fonts.
#pragma once

#include <mutex>

struct FT_LibraryRec_;

namespace font {

std::mutex& freeTypeLock();
// The library, initialised with fontconfig on first use; null when FreeType
// cannot start. Call with freeTypeLock() held.
FT_LibraryRec_* freeTypeLibrary();

} // namespace font
