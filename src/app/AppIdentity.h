// The edition's identity as the shell shows it: the main window's title, the
// program's version and build date, and the language of the user interface.
// The product name, application id and server hosts are common/base's
// (ProductIdentity.h).
#pragma once

#include <string>
#include <string_view>

// "Quorvex PL": the main window's title.
const char16_t* getDisplayTitle();

// The program's version, "major.minor.patch.build", from the build.
const char16_t* getProgramVersion();

// The date the program was built, as "Oct 21 2003" (no padding of the day).
std::u16string getBuildDate();
// The same for a compiler date text ("Oct  1 2003" gives "Oct 1 2003").
std::u16string formatBuildDate(std::string_view compilerDate);

// "jp" or "en": root.appLanguage when it is exactly one of them, else "jp"
// when the user's locale (LC_ALL, then LC_MESSAGES, then LANG: the first that
// is set and not empty) is Japanese, else "en".
std::u16string getUiLanguage();
std::u16string uiLanguageFor(
    std::u16string_view appLanguage, const char* lcAll, const char* lcMessages, const char* lang);
