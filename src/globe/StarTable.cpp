/*
 * Supplies the star table, compiled in and checked against kStarCount at build time.
 */
#include "globe/Atmosphere.h"

namespace {

constexpr StarRecord kBrightStars[] = {
#include "stars/bright-stars.inc"
};
static_assert(sizeof kBrightStars / sizeof kBrightStars[0] == kStarCount);

} // namespace

const StarRecord* brightStars()
{
    return kBrightStars;
}
