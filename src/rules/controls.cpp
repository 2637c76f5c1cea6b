#include "rules/controls.h"

#include "app/world/world.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "rules/levels.h"
#include "rules/movement.h"

namespace gs = GraphicsServices;

namespace {

// A held key turns the worm unless it is halted or heading the opposite way;
// each test sees the direction left by the tests before it.
void steer(Worm& worm, int scanCode, Direction to, Direction opposite) {
    Direction& heading = worm.segments[0].direction;
    if (gs::keyHeld(scanCode) && heading != kHalted && heading != opposite) heading = to;
}

void steerWorm(Worm& worm, int left, int right, int up, int down) {
    steer(worm, left, 180, 0);
    steer(worm, right, 0, 180);
    steer(worm, up, 90, 270);
    steer(worm, down, 270, 90);
}

void pause() {
    world.savedDirection1 = world.worm1.segments[0].direction;
    world.worm1.segments[0].direction = kHalted;
    if (world.playerCount == 2) {
        world.savedDirection2 = world.worm2.segments[0].direction;
        world.worm2.segments[0].direction = kHalted;
    }
    world.enemyMoving = 0;
    world.gameState = GameState::Paused;
}

void resume() {
    world.worm1.segments[0].direction = world.savedDirection1;
    if (world.playerCount == 2) world.worm2.segments[0].direction = world.savedDirection2;
    if (world.enemy.active == 1) world.enemyMoving = 1;
    world.gameState = GameState::Running;
}

bool levelEnded(GameState state) {
    return state == GameState::WormFull || state == GameState::WormDied || state == GameState::Worm1Won ||
           state == GameState::Worm2Won;
}

// The next level, or the same again after a death.
void continuePlay() {
    for (FoodItem& item : world.food) item.age = 0;
    if (world.gameState != GameState::WormDied) {
        // The level stays at 255 rather than wrapping to 0, which would give a target of 0.
        if (world.level < 255) ++world.level;
        world.spawnCountdown = 100;
        world.targetLength = targetLengthForLevel(world.level);
    }
    startLevel();
}

}  // namespace

void readControls() {
    if (world.gameState == GameState::Running)
        steerWorm(world.worm1, ScanCode::Left, ScanCode::Right, ScanCode::Up, ScanCode::Down);
    if (world.playerCount == 2 && world.gameState == GameState::Running)
        steerWorm(world.worm2, ScanCode::A, ScanCode::D, ScanCode::W, ScanCode::S);
    if (world.gameState == GameState::Running && gs::keyHeld(ScanCode::Esc)) pause();
    if (world.gameState == GameState::Paused && gs::keyHeld(ScanCode::I)) world.quitRequested = 1;
    if (world.gameState == GameState::Paused && gs::keyHeld(ScanCode::N)) resume();
    if (levelEnded(world.gameState) && gs::keyHeld(ScanCode::Enter)) continuePlay();
    // Where no first step can be survived every attempt ends at once, and Esc,
    // read only while running, could never be pressed: there it leads out.
    if (levelEnded(world.gameState) && gs::keyHeld(ScanCode::Esc) && !roomForAFirstStep()) world.quitRequested = 1;
    if (world.gameState == GameState::AllLevelsDone && gs::keyHeld(ScanCode::Space)) world.quitRequested = 1;
}
