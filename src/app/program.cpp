/*
 * Runs the outer loop, which alternates between the title screen and games, and the single tick
 * that a game repeats. world.screen chooses the branch and world.quitRequested ends a game; both
 * are shared with other code through world.
 */
#include "app/program.h"

#include "app/world/world.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "render/playfield.h"
#include "render/status_line.h"
#include "rules/controls.h"
#include "rules/enemy.h"
#include "rules/food.h"
#include "rules/movement.h"
#include "screens/display_mode_menu.h"
#include "screens/title_screen.h"

namespace gs = GraphicsServices;

// Worms move before anything is drawn, so the frame shows this tick's positions. All drawing here
// stays between lockFrame and unlockFrame.
void playTick() {
    spawnFood();
    readControls();
    moveWorms();
    gs::lockFrame();
    drawPlayfield();
    if (world.enemy.active == 1) {
        stepEnemy();
        drawEnemy();  // also when the step has just ended the attempt
    }
    ageFood();
    drawStatusLine();
    drawStateMessage();
    gs::unlockFrame();
    gs::sleepMs(100);
}

void runProgram() {
    resetWorld();  // program-start values and lists, also when a test runs the program again
    chooseDisplayMode();
    gs::seedRandomFromClock();
    gs::openWindow(world.screenWidth, world.screenHeight);
    gs::hideMousePointer();
    world.screen = Screen::TitleScreen;
    for (;;) {
        if (world.screen == Screen::TitleScreen) {
            showTitleScreen();
        } else {
            // quitRequested is tested after the tick, so entering play runs at least one.
            do playTick();
            while (world.quitRequested != 1);
            world.screen = Screen::TitleScreen;
        }
        if (gs::keyHeld(ScanCode::Esc)) gs::exitProgram(0);
    }
}
