/*
 * Holds a list of named probes and turns it into a start-up check. registerSeam fills the list;
 * seamReport and unsetSeams run the probes afresh on each call, so the answer shows the state at
 * that moment.
 */
#include "common/shell/SeamRegistry.h"

#include <algorithm>

namespace {

std::vector<Seam>& seams()
{
    static std::vector<Seam> list;
    return list;
}

bool filled(const Seam& seam)
{
    // A seam without a probe counts as empty; calling an empty std::function would throw.
    return seam.isSet && seam.isSet();
}

} // namespace

void registerSeam(std::string name, SeamNeed need, std::function<bool()> isSet)
{
    auto& list = seams();
    auto same = std::find_if(list.begin(), list.end(), [&](const Seam& seam) { return seam.name == name; });
    Seam seam { std::move(name), need, std::move(isSet) };
    // Overwriting in place keeps the seam's position in the report.
    if (same != list.end())
        *same = std::move(seam);
    else
        list.push_back(std::move(seam));
}

void clearSeams()
{
    seams().clear();
}

const std::vector<Seam>& registeredSeams()
{
    return seams();
}

std::string seamReport()
{
    std::string line = "seams:";
    for (const Seam& seam : seams()) {
        const char* state = "set";
        if (!filled(seam))
            state = seam.need == SeamNeed::Filled ? "UNSET" : seam.need == SeamNeed::Pending ? "pending" : "default";
        line += " " + seam.name + "=" + state;
    }
    return line;
}

std::vector<std::string> unsetSeams()
{
    std::vector<std::string> names;
    for (const Seam& seam : seams())
        if (seam.need == SeamNeed::Filled && !filled(seam))
            names.push_back(seam.name);
    return names;
}
