/*
 * Supplies the window title, version, build date and interface language as UTF-16 text.
 * getBuildDate and getUiLanguage only gather their inputs; formatBuildDate and uiLanguageFor work
 * on their arguments alone, so any input can be tried on them.
 */
#include "app/AppIdentity.h"

#include "app/ProgramVersion.h"
#include "common/registry/Arena.h"
#include "common/registry/Value.h"

#include <cstdlib>
#include <cstring>

const char16_t* getDisplayTitle()
{
    return u"Quorvex PL";
}

const char16_t* getProgramVersion()
{
    return OV3D_PROGRAM_VERSION;
}

std::u16string formatBuildDate(std::string_view compilerDate)
{
    // "Mmm dd yyyy", the day padded with a space below 10.
    std::u16string out;
    bool lastWasSpace = false;
    for (char c : compilerDate) {
        if (c == ' ') {
            // The test for an empty result drops leading spaces, so " 1 2003" becomes "1 2003".
            if (!lastWasSpace && !out.empty())
                out.push_back(u' ');
            lastWasSpace = true;
            continue;
        }
        lastWasSpace = false;
        // Going through unsigned char keeps a byte above 127 from being sign-extended where char
        // is signed.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    while (!out.empty() && out.back() == u' ')
        out.pop_back();
    return out;
}

std::u16string getBuildDate()
{
    return formatBuildDate(__DATE__);
}

std::u16string uiLanguageFor(
    std::u16string_view appLanguage, const char* lcAll, const char* lcMessages, const char* lang)
{
    if (appLanguage == u"jp" || appLanguage == u"en")
        return std::u16string(appLanguage);
    const char* locale = nullptr;
    // An empty variable is passed over, but LC_ALL="C" ends the search, so a Japanese LANG behind
    // it still gives "en".
    for (const char* candidate : { lcAll, lcMessages, lang }) {
        if (candidate != nullptr && *candidate != '\0') {
            locale = candidate;
            break;
        }
    }
    // "ja", "ja_JP.UTF-8", "ja_JP@..." name Japanese; "jav" does not.
    if (locale != nullptr && std::strncmp(locale, "ja", 2) == 0
        && (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@'))
        return u"jp";
    return u"en";
}

std::u16string getUiLanguage()
{
    std::u16string appLanguage;
    // Without an arena, or when appLanguage is no string, the text stays empty and the locale
    // decides.
    if (mwArena* arena = currentArena(); arena != nullptr && arena->root != nullptr) {
        if (mwValue* value = arena->root->find(u"appLanguage"); value != nullptr && value->kind() == mwKind::String) {
            if (const char16_t* text = value->getString())
                appLanguage = text;
        }
    }
    return uiLanguageFor(appLanguage, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
