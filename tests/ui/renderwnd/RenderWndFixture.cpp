#include "RenderWndFixture.h"

IG_DEFINE_CLASS(StandInContext, igOglVisualContext, false, nullptr, nullptr, nullptr)

StandInContext::Config StandInContext::config;
bool StandInContext::lockHeld = false;
std::vector<std::string> StandInContext::calls;
