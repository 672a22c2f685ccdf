// The bundle's dialogs as the program has them (data/orrinres), and modules
// of a test's own made from resource text, for the dialog tests that run
// without a display.
#pragma once

#include "platform/win/ResourceBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace dialogtest {

// Only the fonts the install script installs, before anything asks fontconfig.
inline const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

inline std::shared_ptr<win::ResourceModule> bundle()
{
    static std::shared_ptr<win::ResourceModule> module
        = win::openResourceModule(std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en");
    return module;
}

inline std::shared_ptr<win::ResourceModule> moduleFromText(std::string_view text)
{
    auto module = std::make_shared<win::ResourceModule>();
    EXPECT_TRUE(win::parseResourceText(text, "test", module->table));
    return module;
}

} // namespace dialogtest
