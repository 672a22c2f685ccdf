// The settings tree of the program over scratch install and user folders,
// with the installation's templates, and the user's registry, runtime folder
// and message boxes kept inside the test.
#pragma once

#include "common/base/WinRegistry.h"
#include "common/settings/SettingsFixture.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/win/MessageBox.h"

#include <cmath>
#include <vector>

// The fixture copies the templates into the scratch installation, points the config and runtime
// variables at scratch folders and diverts message boxes into a list with a preset answer. A
// derived test calls build() before it uses value() or number(), which look up paths in the
// arena's tree.
class AppTest : public SettingsTest {
protected:
    AppTest()
    {
        std::filesystem::copy_file(std::string(OV3D_SOURCE_DIR) + "/data/templates.ini", install / "templates.ini");
        std::filesystem::create_directories(top / "run");
        regCloseKeys();
        win::setMessageBoxHook([this](const win::MessageBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        });
    }
    ~AppTest() override
    {
        // The hook holds this fixture's address, so it goes before the members it writes to are
        // destroyed.
        win::setMessageBoxHook({});
        regCloseKeys();
    }

    mwValue* value(const char16_t* path) { return arena->root->find(path); }
    // A missing path or a kind that is not numeric gives NaN, which equals nothing, itself
    // included, so an equality check on it fails.
    double number(const char16_t* path)
    {
        mwValue* v = value(path);
        if (v == nullptr)
            return std::nan("");
        switch (v->kind()) {
        case mwKind::Int:
            return v->getInt();
        case mwKind::Bool:
            return v->getBool();
        case mwKind::Float:
            return v->getFloat();
        case mwKind::Double:
            return v->getDouble();
        default:
            return std::nan("");
        }
    }

    testsupport::ScopedEnv config_ { "XDG_CONFIG_HOME", (top / "config").string() };
    testsupport::ScopedEnv runtime_ { "XDG_RUNTIME_DIR", (top / "run").string() };
    std::vector<win::MessageBoxRequest> boxes;
    int answer = 1; // IDOK
};
