/*
 * Turns a strength into the numbers the built-in opponent plays by, starting from Style's defaults
 * and overwriting only what a weaker strength changes.
 */
#include "bots/strength_style.h"

namespace bots {

Style styleOf(Strength strength) {
    Style s;
    switch (strength) {
        // Style's defaults are Hard, so editing one also changes Normal wherever Normal leaves
        // that field alone; Easy sets each field itself.
        case Strength::Hard: break;
        case Strength::Normal:
            s.noticeAfter = 15;
            s.retargetEvery = 10;
            s.slipChance = 0.12;
            s.secondMoverEdge = 3;
            s.duelFear = -1;
            s.enemyTicks = 10;
            s.roomMargin = 15;
            break;
        case Strength::Easy:
            s.noticeAfter = 15;
            s.retargetEvery = 20;
            s.slipChance = 0.2;
            s.contests = false;
            s.secondMoverEdge = -6;
            s.plansPaths = false;
            s.splitsField = false;
            s.duelFear = -1;
            s.seesBites = false;
            s.enemyTicks = 6;
            s.roomMargin = 5;
            break;
    }
    return s;
}

}  // namespace bots
