#pragma once
// The World: the one game state of the whole program. Every part of the game
// reads and writes it directly; nothing else holds game data between ticks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Screen : uint8_t { TitleScreen = 0, Playing = 1 };

enum class GameState : uint8_t {
    Running = 0,
    Paused = 1,
    WormFull = 2,
    WormDied = 3,
    Worm1Won = 4,
    Worm2Won = 5,
    AllLevelsDone = 6,
};

// Heading in degrees: 0 right, 90 up (decreasing y), 180 left, 270 down, -1 halted.
using Direction = int32_t;
constexpr Direction kHalted = -1;

struct WormSegment {
    Direction direction = 0;  // only the head's value means anything
    int32_t x = 0, y = 0;     // centre, a multiple of 10 during play
    int32_t prevX = 0, prevY = 0;  // where it stood before its latest step
};

constexpr uint8_t kWormMaxLength = 100;

struct Worm {
    uint8_t length = 2;  // index of the last segment; the worm has length + 1 segments
    std::vector<WormSegment> segments = freshSegments();

    static std::vector<WormSegment> freshSegments() {
        std::vector<WormSegment> list(3);
        list.reserve(kWormMaxLength + 2);  // growth never reallocates during play
        return list;
    }
};

struct FoodItem {
    std::string kind;  // "alma" (apple) or "mereg" (poison)
    int32_t x = 0, y = 0;
    uint8_t age = 0;  // ticks of life left
};

inline bool isApple(const FoodItem& item) { return std::string_view(item.kind) == "alma"; }
inline bool isPoison(const FoodItem& item) { return std::string_view(item.kind) == "mereg"; }

struct Obstacle {
    int32_t x = 0, y = 0;  // top-left corner
    uint8_t width = 0, height = 0;
    bool operator==(const Obstacle&) const = default;
};

struct Enemy {
    uint8_t active = 0;
    int8_t dx = 0, dy = 0;  // +1 right / down, -1 left / up
    int32_t x = 0, y = 0;   // centre
};

constexpr uint8_t kFoodLimit = 250;

struct World {
    int32_t screenWidth = 640;
    int32_t screenHeight = 480;
    Screen screen = Screen::TitleScreen;
    uint8_t quitRequested = 0;
    GameState gameState = GameState::Running;
    uint8_t playerCount = 0;
    uint8_t level = 0;
    int32_t targetLength = 0;
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;
    uint8_t spawnCountdown = 100;
    Direction savedDirection1 = 0;
    Direction savedDirection2 = 0;
    uint8_t foodCount = 0;
    uint8_t obstacleCount = 0;
    uint8_t enemyMoving = 0;

    Worm worm1;
    Worm worm2;
    std::vector<FoodItem> food;
    std::vector<Obstacle> obstacles;
    Enemy enemy;
};

extern World world;

// Gives the World its program-start contents.
void resetWorld();

Worm& wormNumber(int w);  // 1 or 2

// List operations that keep the counters and the lists in step.
void resizeSegments(Worm& worm, uint8_t length);  // new entries are all 0
void appendFood(FoodItem item);
void removeFood(size_t index);  // later items move one place forward
void clearFood();
void appendObstacle(Obstacle obstacle);
void clearObstacles();
