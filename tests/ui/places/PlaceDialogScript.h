// Drives the place dialogs and message boxes headless: each place dialog that
// opens runs the next step of a script (a dialog with none left is
// cancelled), and every message box is recorded and answered by a responder
// that may act on the dialog still open under it.
#pragma once

#include "PlacesFixture.h"

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/PlaceDialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace placestest {

class PlaceDialogScript : public PlacesPane {
protected:
    struct Step {
        int templateId;
        std::function<void(HWND dialog)> act;
    };

    PlaceDialogScript()
    {
        previousDialogHook = ui::setPlaceDialogTestHook([this](int templateId, HWND dialog) {
            opened.push_back(templateId);
            current = dialog;
            if (steps.empty()) {
                PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            Step step = std::move(steps.front());
            steps.pop_front();
            EXPECT_EQ(step.templateId, templateId) << "a dialog opened out of turn";
            step.act(dialog);
        });
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return respond ? respond(request) : 0;
        });
    }
    ~PlaceDialogScript() override
    {
        setMessageBoxHook(nullptr);
        ui::setPlaceDialogTestHook(std::move(previousDialogHook));
        EXPECT_TRUE(steps.empty()) << "dialogs the script expected never opened";
    }

    void then(int templateId, std::function<void(HWND)> act) { steps.push_back({ templateId, std::move(act) }); }
    // Types name into the name edit and presses OK.
    static void typeAndAccept(HWND dialog, int edit, const std::u16string& name)
    {
        SetDlgItemTextW(dialog, edit, name);
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    }
    // A refusal's box is answered and the dialog under it cancelled.
    void cancelAfterEachBox()
    {
        respond = [this](const MessageBoxRequest&) {
            if (current && IsWindow(current))
                PostMessage(current, WM_COMMAND, IDCANCEL, 0);
            return 0;
        };
    }
    static std::u16string message(int id, const std::vector<std::u16string>& inserts = {})
    {
        return formatResourceMessage(id, inserts);
    }
    // The texts of the boxes shown since the last call.
    std::vector<std::u16string> takeBoxTexts()
    {
        std::vector<std::u16string> texts;
        for (const MessageBoxRequest& box : boxes)
            texts.push_back(box.text);
        boxes.clear();
        return texts;
    }
    static mwValue* childNamed(const mwValue* folder, std::u16string_view name)
    {
        for (mwValue* child = folder->firstChild(); child; child = child->next)
            if (child->nameText() == name)
                return child;
        return nullptr;
    }
    static HWND iconBox(HWND dialog) { return GetDlgItem(dialog, ui::kPlaceIconBox); }

    std::deque<Step> steps;
    std::vector<int> opened;
    std::vector<MessageBoxRequest> boxes;
    std::function<int(const MessageBoxRequest&)> respond;
    HWND current = nullptr;
    ui::PlaceDialogHook previousDialogHook;
};

} // namespace placestest
