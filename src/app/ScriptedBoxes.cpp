/*
 * Reads a comma-separated list of answers from the environment once and installs a message box
 * hook that logs each box and hands out the next answer.
 */
#include "app/ScriptedBoxes.h"

#include "common/base/Log.h"
#include "platform/win/MessageBox.h"

#include <charconv>
#include <cstdlib>
#include <memory>

std::vector<int> parseScriptedAnswers(std::string_view list)
{
    std::vector<int> answers;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view word = list.substr(0, comma);
        int answer = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), answer);
        // A word counts only when a number fills it to the end: "6,x,7" gives 6, 0, 7, so a bad
        // word still takes its box's turn.
        answers.push_back(error == std::errc() && end == word.data() + word.size() ? answer : 0);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return answers;
}

bool installScriptedBoxes()
{
    const char* list = std::getenv("OV3D_SCRIPTED_BOXES");
    if (list == nullptr)
        return false;
    auto answers = std::make_shared<std::vector<int>>(parseScriptedAnswers(list));
    // Shared, so that copies of the hook advance one position.
    auto next = std::make_shared<size_t>(0);
    win::setMessageBoxHook([answers, next](const win::MessageBoxRequest& request) {
        logPrintf(gErrorChannel, u"message box: %s: %s\n", request.caption.c_str(), request.text.c_str());
        return *next < answers->size() ? (*answers)[(*next)++] : 0;
    });
    return true;
}
