// The idle tour as a user meets it: the program left alone with an idle time
// of one second and no place checked in My Places tells once that the tour
// has nothing to visit, and does not start again until the user acts.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace programrun;

size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

class IdleTourRun : public ProgramRun { };

TEST_F(IdleTourRun, NothingCheckedShowsTheNoPlaceBoxOnce)
{
    Program program(top, { "-demoMode.idleTime", "1", "-logTour", "1" });
    ASSERT_TRUE(program.started());
    const std::string box = "message box: Idle Tour: The idle tour has no place to visit.";
    ASSERT_TRUE(waitUntil(top, [&] { return program.errors().find(box) != std::string::npos || !program.running(); }))
        << program.errors();
    ASSERT_TRUE(program.running()) << program.errors();
    EXPECT_EQ(count(program.log(), "jumpDemoMode()"), 1u) << program.log();
    // Two more idle periods pass without a second box or another start.
    EXPECT_FALSE(waitUntil(
        top, [&] { return count(program.errors(), box) > 1; }, 3000));
    EXPECT_EQ(count(program.errors(), box), 1u) << program.errors();
    EXPECT_EQ(count(program.log(), "startDemoMode()"), 1u) << program.log();

    program.signal(SIGTERM);
    expectOrderedEnd(program);
}

} // namespace
