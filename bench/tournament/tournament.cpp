// grimbolya-tournament: plays many seeded two-player races headless, through
// the game's own ticks, between the computer opponent's strengths and a
// reference bot, and prints the wins, losses and draws of each pairing, the
// causes of death, and the time each decision took.
//
//   grimbolya-tournament [--repeats N] [--levels FROM TO] [--size W H]... [PAIRING...]
//   grimbolya-tournament --race W H LEVEL SEED [PAIRING...]   one seed's two races
//
// A pairing is A-B of hard, normal, easy and reference (default: each strength
// against the reference and against itself). Every pairing plays each level
// at 640x480 and 1024x768 (or the sizes given), N times (default 9: 1,080 races), each seed twice
// with the sides swapped. A race ends when the level attempt does; one still
// running after 3,000 ticks goes to the longer worm, and equal lengths draw.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/world/world.h"
#include "bench/tournament/escape_check.h"
#include "bench/tournament/reference_bot.h"
#include "bots/view_of_world.h"
#include "bots/opponent.h"
#include "platform/backends/headless/headless.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "rules/collisions.h"
#include "screens/title_screen.h"

namespace {

constexpr int kLongestRace = 3000;  // ticks
// How many moves ahead escapeFrom must find a way to live for a death to count as avoidable.
constexpr int kEscapeTicks = 20;

enum class Kind { Hard, Normal, Easy, Reference };
const char* nameOf(Kind k) {
    switch (k) {
        case Kind::Hard: return "hard";
        case Kind::Normal: return "normal";
        case Kind::Easy: return "easy";
        case Kind::Reference: break;
    }
    return "reference";
}
// Compares with nameOf, so the names accepted are the ones printed. `out` is left alone when none
// fits.
bool kindNamed(const std::string& name, Kind& out) {
    for (Kind k : {Kind::Hard, Kind::Normal, Kind::Easy, Kind::Reference})
        if (name == nameOf(k)) return out = k, true;
    return false;
}

// How a race ended for one worm.
// "new poison": poison placed under the head in the very tick it moved there,
// which no View had shown.
enum class End { Target, OtherTarget, Border, Obstacle, OwnBody, Poison, NewPoison, Bitten, Enemy, OtherDied, Longer, Shorter, Equal };
// In the order of End, whose values index this table and KindFigures::ends; a new ending needs a
// name in the same place.
constexpr const char* kEndNames[] = {"target", "lost race", "border", "obstacle", "own body", "poison", "new poison",
                                     "bitten", "enemy", "other died", "longer", "shorter", "equal"};
// Must equal the number of values in End and of names above, as it sizes the counts.
constexpr int kEnds = 13;

// The deaths the worm's last View could have warned of. New poison is left out because the View
// did not show it, and bites and the enemy because they are not its own move.
bool ownMoveDeath(End e) { return e == End::Border || e == End::Obstacle || e == End::OwnBody || e == End::Poison; }

// A player of any kind. It has room for both sorts of state, and `kind` decides which one is used
// and kept from tick to tick.
struct Bot {
    Kind kind = Kind::Reference;
    bots::Opponent opponent;
    ReferenceBot reference;
    bots::Move decide(const bots::View& view) {
        if (kind == Kind::Reference) return referenceMove(reference, view);
        return bots::opponentMove(opponent, view);
    }
};

// Decision times in microseconds, by the tenth up to 10 ms.
struct Times {
    std::vector<uint64_t> counts = std::vector<uint64_t>(100001, 0);
    uint64_t n = 0;
    double sum = 0, most = 0;
    void add(double us) {
        ++n;
        sum += us;
        most = std::max(most, us);
        // A time of 12.34 microseconds goes to bucket 123, and anything from 10 ms up to the last
        // bucket.
        ++counts[std::min<size_t>(counts.size() - 1, static_cast<size_t>(us * 10))];
    }
    // Returns the lower edge of the first bucket that takes the count past p: of 150 times, p 0.99
    // asks for the 149th. The edge is in tenths, so bucket 123 reads 12.3.
    double percentile(double p) const {
        uint64_t want = static_cast<uint64_t>(p * static_cast<double>(n)), seen = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            if ((seen += counts[i]) > want) return static_cast<double>(i) / 10.0;
        return most;
    }
};

// Totals for one kind of player over all pairings and both sides.
struct KindFigures {
    uint64_t ends[kEnds] = {};
    uint64_t ownDeathsWithEscape = 0, ownDeathsUnclear = 0;
    std::vector<std::string> ownDeathRaces;  // to play again with --race
    uint64_t races = 0, grown = 0, shrunk = 0;  // segments gained and lost over the races
    std::map<std::string, Times> times;  // by field size
};

// Wins are counted twice over: by player, A or B, and by worm number. As the sides are swapped for
// each seed, the second pair shows whether one starting place is better.
struct Pairing {
    Kind a, b;
    uint64_t aWins = 0, bWins = 0, draws = 0;
    uint64_t worm1Wins = 0, worm2Wins = 0;
    uint64_t races = 0;
};

// Filled by race() and printed at the end of main. A kind playing itself adds both worms to the
// same entry.
std::map<Kind, KindFigures> figures;

// Which worm the enemy killed: the one at the shortest length within reach of
// the probes it made this tick, worm 1 looked at first as the game does.
int enemyVictim(const bots::View& before) {
    // Takes the enemy's place and direction from before the tick, while the worms are read from
    // the World after it.
    if (!before.enemy) return 1;
    const bots::EnemyView& e = *before.enemy;
    const auto reaches = [](const Worm& worm, int32_t px, int32_t py) {
        // `length` leaves the head out, so a worm has length + 1 segments, 0 to length.
        for (size_t i = 0; i <= worm.length; ++i) {
            const int64_t dx = worm.segments[i].x - px, dy = worm.segments[i].y - py;
            // Within 15 pixels, compared as squares: 9 across and 12 down make 81 + 144 = 225,
            // which still counts.
            if (dx * dx + dy * dy <= 225) return true;
        }
        return false;
    };
    // The probes lie 8 pixels ahead, sideways, at the corner and up or down. An enemy at 100, 100
    // moving right and up probes 108, 100, then 108, 92, then 100, 92.
    const int32_t px = e.x + (e.dx > 0 ? 8 : -8);
    for (const auto& [x, y] : {std::pair{px, e.y}, {px, e.y + (e.dy > 0 ? 8 : -8)}, {e.x, e.y + (e.dy > 0 ? 8 : -8)}}) {
        if (world.worm1.length == 2 && reaches(world.worm1, x, y)) return 1;
        if (world.worm2.length == 2 && reaches(world.worm2, x, y)) return 2;
    }
    // No probe reached a worm at the shortest length: name one that has it, worm 1 first.
    return world.worm1.length == 2 ? 1 : 2;
}

// Why worm w lost a race that ended in the other worm's win before the time
// was up; `seen` is the View it decided on.
End deathOf(int w, const bots::View& seen) {
    // Reads the World as the fatal tick left it. The order of the tests decides when several
    // causes fit: the border comes before an obstacle, and both before the worm's own body.
    const Worm& worm = wormNumber(w);
    const Worm& other = wormNumber(w == 1 ? 2 : 1);
    const WormSegment& head = worm.segments[0];
    if (onTheBorder(head.x, head.y)) return End::Border;
    // The whole body is tested here, not just the head.
    for (size_t i = 0; i <= worm.length; ++i)
        if (onAnObstacle(worm.segments[i].x, worm.segments[i].y)) return End::Obstacle;
    for (size_t i = 1; i <= worm.length; ++i)
        if (worm.segments[i].x == head.x && worm.segments[i].y == head.y) return End::OwnBody;
    // The other worm's head on any segment of this one, its head included, counts as a bite.
    const WormSegment& biter = other.segments[0];
    for (size_t i = 0; i <= worm.length; ++i)
        if (worm.segments[i].x == biter.x && worm.segments[i].y == biter.y) return End::Bitten;
    // Poison in the View at the place the head moved to was there to be seen.
    for (const bots::FoodView& item : seen.food)
        if (item.kind == bots::FoodKind::Poison && item.x == head.x && item.y == head.y) return End::Poison;
    // What is left once the other causes are ruled out; nothing is tested for it.
    return End::NewPoison;
}

// Plays a move through the keyboard, as a person would. The four keys are listed up, down, left,
// right for both worms.
void pressFor(int worm, bots::Move move) {
    const int keys1[] = {ScanCode::Up, ScanCode::Down, ScanCode::Left, ScanCode::Right};
    const int keys2[] = {ScanCode::W, ScanCode::S, ScanCode::A, ScanCode::D};
    const int* keys = worm == 1 ? keys1 : keys2;
    // Let go of the last tick's key first, or two directions could be held at once. None leaves
    // all four up.
    for (int i = 0; i < 4; ++i) headless::setKeyHeld(keys[i], false);
    switch (move) {
        case bots::Move::Up: headless::setKeyHeld(keys[0], true); break;
        case bots::Move::Down: headless::setKeyHeld(keys[1], true); break;
        case bots::Move::Left: headless::setKeyHeld(keys[2], true); break;
        case bots::Move::Right: headless::setKeyHeld(keys[3], true); break;
        case bots::Move::None: break;
    }
}

// The splitmix64 step. It maps different inputs to different outputs and scatters close ones, so
// seeds that differ by one bit give unrelated numbers.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One race; returns the winning worm, 0 for a draw.
int race(Bot (&bots)[2], int32_t width, int32_t height, int level, uint64_t seed) {
    // Each race begins from a reset platform and World, so its course depends on the size, level,
    // seed and bots, not on the race before.
    headless::Script script;
    script.modes = {{width, height}};
    script.recordHashes = false;
    script.pixels = false;
    script.seed = seed;
    headless::reset(std::move(script));
    resetWorld();
    world.screenWidth = width;
    world.screenHeight = height;
    GraphicsServices::openWindow(width, height);
    // As the replay tool's `level L` does: key 2 on the title, at level L as if the levels before were won.
    startGamesAtLevel(static_cast<uint8_t>(level));
    startGame(2);
    // Put back once the game has begun, so the chosen level serves this race alone.
    startGamesAtLevel(1);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Kept outside the loop's inner steps because the cause of death and the escape search need
    // the View from before the fatal tick.
    bots::View views[2];
    End ends[2] = {End::Equal, End::Equal};
    int winner = 0;
    int tick = 0;
    for (; tick < kLongestRace; ++tick) {
        for (int w = 1; w <= 2; ++w) {
            views[w - 1] = bots::viewOfWorld(world, w, static_cast<uint64_t>(tick));
            // The clock covers the decision alone, not the making of the View.
            const auto start = std::chrono::steady_clock::now();
            const bots::Move move = bots[w - 1].decide(views[w - 1]);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            figures[bots[w - 1].kind].times[size].add(took.count());
            pressFor(w, move);
        }
        // Lengths before the tick, to tell afterwards what each worm gained or lost. Only the net
        // change shows: an apple and a poison in one tick cancel out.
        const int before[2] = {world.worm1.length, world.worm2.length};
        playTick();
        for (int w = 0; w < 2; ++w) {
            const int now = wormNumber(w + 1).length;
            if (now > before[w]) figures[bots[w].kind].grown += static_cast<uint64_t>(now - before[w]);
            if (now < before[w]) figures[bots[w].kind].shrunk += static_cast<uint64_t>(before[w] - now);
        }
        if (world.gameState == GameState::Running) continue;
        if (world.gameState == GameState::WormDied) {
            // This state does not say which worm died, so it is worked out from the enemy's place.
            const int victim = enemyVictim(views[0]);
            winner = victim == 1 ? 2 : 1;
            ends[victim - 1] = End::Enemy;
            ends[winner - 1] = End::OtherDied;
        } else {
            winner = world.gameState == GameState::Worm1Won ? 1 : 2;
            const int loser = winner == 1 ? 2 : 1;
            // A winner at the target length won by eating; a shorter one won because the other
            // died.
            if (wormNumber(winner).length >= world.targetLength) {
                ends[winner - 1] = End::Target;
                ends[loser - 1] = End::OtherTarget;
            } else {
                ends[loser - 1] = deathOf(loser, views[loser - 1]);
                ends[winner - 1] = End::OtherDied;
            }
            // The reference is left out, as it is meant to look no further than the next tick.
            if (ownMoveDeath(ends[loser - 1]) && bots[loser - 1].kind != Kind::Reference) {
                const Escape e = escapeFrom(views[loser - 1], loser, kEscapeTicks);
                if (e == Escape::Existed) {
                    KindFigures& f = figures[bots[loser - 1].kind];
                    ++f.ownDeathsWithEscape;
                    // Written as the arguments of --race, so the line can be copied to play the
                    // seed again; the part in parentheses is for the reader.
                    f.ownDeathRaces.push_back("--race " + std::to_string(width) + " " + std::to_string(height) + " " +
                                              std::to_string(level) + " " + std::to_string(seed) + " (worm " +
                                              std::to_string(loser) + ", " + kEndNames[static_cast<int>(ends[loser - 1])] +
                                              ", tick " + std::to_string(tick) + ")");
                }
                if (e == Escape::TooLongToTell) ++figures[bots[loser - 1].kind].ownDeathsUnclear;
            }
        }
        break;
    }
    // Reached when no tick ended the race; the break above leaves `tick` below the limit. The
    // longer worm wins, and equal lengths leave 0, a draw.
    if (tick == kLongestRace) {
        const int l1 = world.worm1.length, l2 = world.worm2.length;
        winner = l1 > l2 ? 1 : l2 > l1 ? 2 : 0;
        ends[0] = winner == 1 ? End::Longer : winner == 2 ? End::Shorter : End::Equal;
        ends[1] = winner == 2 ? End::Longer : winner == 1 ? End::Shorter : End::Equal;
    }
    for (int w = 0; w < 2; ++w) ++figures[bots[w].kind].ends[static_cast<int>(ends[w])], ++figures[bots[w].kind].races;
    return winner;
}

// The kind sets the strength; a reference bot leaves its opponent part as built and has no use for
// the seed.
Bot makeBot(Kind kind, uint64_t seed) {
    Bot bot;
    bot.kind = kind;
    if (kind == Kind::Hard) bot.opponent = bots::newOpponent(bots::Strength::Hard, seed);
    if (kind == Kind::Normal) bot.opponent = bots::newOpponent(bots::Strength::Normal, seed);
    if (kind == Kind::Easy) bot.opponent = bots::newOpponent(bots::Strength::Easy, seed);
    return bot;
}

// Plays the seed twice, A as worm 1 and then as worm 2, so that neither gains from the starting
// place.
void playSeed(Pairing& p, int32_t w, int32_t h, int level, uint64_t seed) {
    for (int aSide = 1; aSide <= 2; ++aSide) {
        Bot bots[2];
        // aSide 1 puts A at index 0 and B at 1; aSide 2 the other way round. The bots' seeds go
        // with A and B, not with the side, and both are new for each race, so nothing learnt
        // carries over.
        bots[aSide - 1] = makeBot(p.a, mix(seed ^ 1));
        bots[2 - aSide] = makeBot(p.b, mix(seed ^ 2));
        const int winner = race(bots, w, h, level, seed);
        ++p.races;
        if (winner == 0) ++p.draws;
        else if (winner == aSide) ++p.aWins;
        else ++p.bWins;
        // The comparison adds 1 or 0; a draw adds to neither.
        p.worm1Wins += winner == 1;
        p.worm2Wins += winner == 2;
    }
}

void play(Pairing& p, const std::vector<std::pair<int32_t, int32_t>>& sizes, int repeats, int firstLevel, int lastLevel) {
    for (const auto& [w, h] : sizes)
        for (int level = firstLevel; level <= lastLevel; ++level)
            for (int r = 0; r < repeats; ++r) {
                // Width, level and repeat sit in separate bits before mixing, and the pairing has
                // no part in it: all pairings meet the same seeds, and a second run plays the same
                // ones.
                const uint64_t seed = mix(static_cast<uint64_t>(w) << 40 ^ static_cast<uint64_t>(level) << 20 ^ static_cast<uint64_t>(r));
                playSeed(p, w, h, level, seed);
            }
}

// Nothing out of nothing is 0, not a division by zero.
double percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    int repeats = 9, firstLevel = 1, lastLevel = 30;
    // The single race asked for with --race; level 0 means that there is none.
    struct {
        int32_t w = 0, h = 0;
        int level = 0;
        uint64_t seed = 0;
    } one;
    std::vector<Pairing> pairings;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeats" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which becomes 1 here.
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--levels" && i + 2 < argc) {
            firstLevel = std::clamp(std::atoi(argv[++i]), 1, 255);
            // Raised to the first level if lower, so the range holds at least one level.
            lastLevel = std::clamp(std::atoi(argv[++i]), firstLevel, 255);
        } else if (arg == "--size" && i + 2 < argc) {
            // The two declarations are evaluated in order, so the width is read before the height.
            const int32_t w = std::atoi(argv[++i]), h = std::atoi(argv[++i]);
            if (w < 640 || h < 480 || w > 8192 || h > 8192) {
                std::fprintf(stderr, "grimbolya-tournament: a size from 640x480 to 8192x8192\n");
                return 2;
            }
            sizes.push_back({w, h});
        } else if (arg == "--race" && i + 4 < argc) {
            one.w = std::atoi(argv[++i]);
            one.h = std::atoi(argv[++i]);
            one.level = std::clamp(std::atoi(argv[++i]), 1, 255);
            one.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (const size_t dash = arg.find('-'); dash != std::string::npos && dash > 0) {
            Pairing p{};
            // The name is split at its first dash. One that starts with a dash does not come here,
            // so a mistyped option, or one short of values, gets the usage text.
            if (!kindNamed(arg.substr(0, dash), p.a) || !kindNamed(arg.substr(dash + 1), p.b)) {
                std::fprintf(stderr, "grimbolya-tournament: no such pairing %s\n", arg.c_str());
                return 2;
            }
            pairings.push_back(p);
        } else {
            std::fprintf(stderr, "usage: grimbolya-tournament [--repeats N] [--levels FROM TO] [--size W H]... [A-B...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {{640, 480}, {1024, 768}};
    if (pairings.empty())
        for (const auto& [a, b] : {std::pair{Kind::Hard, Kind::Reference}, {Kind::Normal, Kind::Reference},
                                   {Kind::Easy, Kind::Reference}, {Kind::Hard, Kind::Hard}, {Kind::Normal, Kind::Normal},
                                   {Kind::Easy, Kind::Easy}})
            pairings.push_back({a, b});

    const auto started = std::chrono::steady_clock::now();
    uint64_t races = 0;
    std::printf("%-20s %6s %6s %6s %6s %8s %7s %9s\n", "pairing A-B", "races", "A won", "B won", "draws", "A share",
                "draws", "worm 1");
    for (Pairing& p : pairings) {
        if (one.level > 0 && one.w >= 640 && one.h >= 480 && one.w <= 8192 && one.h <= 8192)
            playSeed(p, one.w, one.h, one.level, one.seed);
        else
            play(p, sizes, repeats, firstLevel, lastLevel);
        races += p.races;
        const std::string name = std::string(nameOf(p.a)) + "-" + nameOf(p.b);
        // A's share is of the races decided, draws left out: 60 wins, 30 losses and 10 draws give
        // 66.7 % and 10.0 % draws. The worm 1 column is reckoned the same way.
        std::printf("%-20s %6" PRIu64 " %6" PRIu64 " %6" PRIu64 " %6" PRIu64 " %7.1f%% %6.1f%% %8.1f%%\n", name.c_str(),
                    p.races, p.aWins, p.bWins, p.draws, percent(p.aWins, p.aWins + p.bWins), percent(p.draws, p.races),
                    percent(p.worm1Wins, p.worm1Wins + p.worm2Wins));
        // Shows each row as soon as its pairing is done, even when the output goes to a file or a
        // pipe.
        std::fflush(stdout);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("\nhow each worm's races ended (longer, shorter, equal: at %d ticks):\n%-10s", kLongestRace, "");
    for (const char* e : kEndNames) std::printf(" %10.10s", e);
    std::printf("\n");
    // The map is sorted by Kind, so the rows run from hard to reference, with just the kinds that
    // played.
    for (const auto& [kind, f] : figures) {
        std::printf("%-10s", nameOf(kind));
        for (uint64_t n : f.ends) std::printf(" %10" PRIu64, n);
        std::printf("\n");
    }
    std::printf("\nsegments a race, gained (apples) and lost (poison, bites, the enemy):\n");
    // At least 1 as divisor, so a kind without races prints 0.
    for (const auto& [kind, f] : figures)
        std::printf("%-10s %6.2f %6.2f\n", nameOf(kind), static_cast<double>(f.grown) / static_cast<double>(std::max<uint64_t>(f.races, 1)),
                    static_cast<double>(f.shrunk) / static_cast<double>(std::max<uint64_t>(f.races, 1)));
    std::printf("\ndeaths by its own move while a %d-tick escape existed:\n", kEscapeTicks);
    for (const auto& [kind, f] : figures)
        if (kind != Kind::Reference)
        {
            std::printf("%-10s %" PRIu64 " (%" PRIu64 " too long to tell)\n", nameOf(kind), f.ownDeathsWithEscape, f.ownDeathsUnclear);
            // Each race listed can be played again with the same pairing.
            for (const std::string& r : f.ownDeathRaces) std::printf("           %s\n", r.c_str());
        }
    std::printf("\ndecision time, microseconds:\n%-10s %-10s %10s %8s %8s %8s %8s\n", "", "field", "decisions", "mean",
                "p99", "p99.9", "max");
    for (const auto& [kind, f] : figures)
        for (const auto& [size, t] : f.times)
            std::printf("%-10s %-10s %10" PRIu64 " %8.1f %8.1f %8.1f %8.1f\n", nameOf(kind), size.c_str(), t.n,
                        t.sum / static_cast<double>(std::max<uint64_t>(t.n, 1)), t.percentile(0.99),
                        t.percentile(0.999), t.most);
    // The time covers the whole of the play, Views and escape searches included, not the decisions
    // alone.
    std::printf("\n%" PRIu64 " races in %.1f s on one core: %.0f races a minute\n", races, seconds,
                static_cast<double>(races) / seconds * 60.0);
    return 0;
}
