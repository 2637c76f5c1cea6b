#include "bots/opponent.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "bots/duel.h"
#include "bots/enemy_path.h"
#include "bots/field.h"
#include "bots/paths.h"
#include "bots/split.h"
#include "bots/strength_style.h"

namespace bots {

namespace {

// Food lies 255 ticks; an apple seen `since` frames ago has this many left.
constexpr int64_t kFoodLife = 255;
constexpr int32_t kEscapeMoves = 20;     // a move must leave a way to live this long
constexpr int32_t kEscapeNodes = 20000;  // steps of the exact escape search before it trusts the room
constexpr int32_t kPathNodes = 3000;     // cells one shortest-path search may open
constexpr size_t kApplesWeighed = 3;     // the nearest apples (as the crow flies) worth a path search

// What a move is worth, in tenths of a cell of travel.
// The order that matters: a move that dies now, then one with no way to live
// 20 more moves, then one the other worm may punish with a lost race.
constexpr double kDies = -1e13, kNoEscape = -1e11;
constexpr double kWin = 1e9, kLoss = -1e9;
constexpr double kBite = 1500;           // a segment off the other worm, or off this one
constexpr double kPoison = -20000;       // taken only when every other move is worse
constexpr double kEnemyBite = -8000;
constexpr int32_t kEnemySearchMoves = 10;
// Within the other worm's reach before the body has passed: lethal at the
// shortest length, a likely segment lost at the next, a possible one after.
constexpr double kReachedShortest = -2e6, kReachedShort = -20000;
constexpr double kReachedLong = -1500;
constexpr int32_t kKeepOff = 5;  // cells from the other head
constexpr double kKeepOffShort = -2e7, kKeepOffLong = -1000;
constexpr int32_t kTheirPathMoves = 40;  // how far the other worm's way is foreseen
constexpr int32_t kTheirPathDetour = 8;
constexpr double kCrampedCell = -300;    // each cell short of room for the body
constexpr double kApple = 2000;          // one eaten now, on the way or not
constexpr double kPerCell = -10;         // each move on the way to the apple chosen
constexpr double kSplitShare = 2000;     // the whole field reached first
constexpr int32_t kPoisonDetour = 40;    // extra moves a path takes to go round poison
constexpr int32_t kEnemyDetour = 4;

uint64_t nextRandom(uint64_t& state) {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unitRandom(uint64_t& state) { return static_cast<double>(nextRandom(state) >> 11) * 0x1.0p-53; }

Move moveOf(Heading h) {
    switch (h) {
        case Heading::Left: return Move::Left;
        case Heading::Right: return Move::Right;
        case Heading::Up: return Move::Up;
        case Heading::Down: break;
    }
    return Move::Down;
}

struct KnownFood {
    int32_t cell = -1;
    FoodKind kind = FoodKind::Apple;
    uint64_t since = 0;  // the frame it was first seen
};

struct Option {
    Heading heading = Heading::Right;
    int32_t cell = -1;
    double score = 0;
    bool dies = false;
    bool safe = false;  // lives 20 moves, no bite, no poison
};

}  // namespace

struct OpponentMemory {
    Style style;
    uint64_t random = 0;
    Field field;
    EnemyForecast enemy;
    Searches search;
    FieldSplit split;
    std::vector<uint16_t> freeFrom;
    uint32_t fieldBuild = 0;        // the field's layout freeFrom was made from
    std::vector<int32_t> stamped;   // freeFrom cells the bodies changed, put back next tick
    std::vector<uint8_t> extraCost;
    std::vector<int32_t> costly;    // extraCost cells set, cleared next tick
    std::vector<KnownFood> food, seenNow;
    int32_t target = -1;
    uint64_t targetSince = 0;
    std::vector<int32_t> mine, theirs;  // the worms' cells, head first
    std::vector<uint16_t> theirPathAt;  // the move at which the other worm is expected on a cell, 0 never
    std::vector<int32_t> theirPath;
};

namespace {

int32_t manhattan(const Field& f, int32_t a, int32_t b) {
    return std::abs(f.column(a) - f.column(b)) + std::abs(f.row(a) - f.row(b));
}

void cellsOf(const Field& field, const WormView& worm, std::vector<int32_t>& out) {
    out.clear();
    for (const Cell& c : worm.cells) out.push_back(field.cellAt(c.x, c.y));
}

bool holds(const std::vector<int32_t>& cells, size_t first, size_t last, int32_t cell) {
    for (size_t i = first; i <= last && i < cells.size(); ++i)
        if (cells[i] == cell) return true;
    return false;
}

// Keeps the frame each food item was first seen, so an apple about to go is not chased.
void rememberFood(OpponentMemory& m, const View& view) {
    m.seenNow.clear();
    for (const FoodView& item : view.food) {
        const int32_t cell = m.field.cellAt(item.x, item.y);
        if (cell < 0) continue;
        uint64_t since = view.frame;
        for (const KnownFood& known : m.food)
            if (known.cell == cell && known.kind == item.kind && known.since <= view.frame) since = known.since;
        m.seenNow.push_back({cell, item.kind, since});
    }
    std::swap(m.food, m.seenNow);
}

void prepareCells(OpponentMemory& m, const WormView& own) {
    Field& f = m.field;
    if (m.freeFrom.size() != f.wall.size() || m.fieldBuild != f.builds) {  // a new level: new obstacles
        m.fieldBuild = f.builds;
        m.freeFrom.resize(f.wall.size());
        for (size_t i = 0; i < f.wall.size(); ++i) m.freeFrom[i] = f.wall[i] ? kNever : 0;
        m.extraCost.assign(f.wall.size(), 0);
        m.stamped.clear();
        m.costly.clear();
    }
    for (int32_t cell : m.stamped) m.freeFrom[static_cast<size_t>(cell)] = f.wall[static_cast<size_t>(cell)] ? kNever : 0;
    m.stamped.clear();
    for (const Cell& c : own.cells)
        if (const int32_t cell = f.cellAt(c.x, c.y); cell >= 0) m.stamped.push_back(cell);
    stampBody(m.freeFrom, f, own);
    for (int32_t cell : m.costly) m.extraCost[static_cast<size_t>(cell)] = 0;
    m.costly.clear();
}

void addCost(OpponentMemory& m, int32_t cell, int32_t cost) {
    uint8_t& at = m.extraCost[static_cast<size_t>(cell)];
    if (at == 0) m.costly.push_back(cell);
    at = static_cast<uint8_t>(std::min(250, at + cost));
}

// The other worm's ways on from its head: not back, not into what kills it at once.
int theirMoves(const Field& f, const std::vector<int32_t>& theirs, int32_t degrees, int32_t out[4]) {
    int count = 0;
    Heading heading;
    const bool moving = headingOfDegrees(degrees, heading);
    if (!moving || theirs.empty() || theirs[0] < 0) return 0;
    for (Heading h : kHeadings) {
        if (opposite(h, heading)) continue;
        const int32_t to = theirs[0] + stepOf(f, h);
        if (f.wall[static_cast<size_t>(to)] || holds(theirs, 1, theirs.size() - 1, to)) continue;
        out[count++] = to;
    }
    return count;
}

struct Decision {
    const View& view;
    OpponentMemory& m;
    int me = 0;  // 0 for worm 1, which moves first
    const WormView* own = nullptr;
    const WormView* other = nullptr;
    int32_t head = -1;
    int32_t length = 0;  // segments behind the head
    int32_t otherLength = 0;
    int32_t otherMoves[4] = {};
    int otherMoveCount = 0;
    bool enemyNear = false;  // near enough to the head to bite what it does next
    bool close = false;      // the worms near enough to bite one another within two ticks
    DuelWorm duel[2] = {};
};

bool foodAt(const OpponentMemory& m, int32_t cell, FoodKind kind) {
    for (const KnownFood& f : m.food)
        if (f.cell == cell && f.kind == kind) return true;
    return false;
}

// Which worm an apple both are as far from belongs to: a fixed draw of the
// cell's own, so two worms playing alike agree on it, and each gets half.
bool winsTie(int32_t apple, int me) {
    const uint32_t draw = static_cast<uint32_t>(apple) * 0x9E3779B1u;
    return static_cast<int>(draw >> 31) == me;
}

// How far a worm is from an apple, as either worm would guess it: as the
// crow flies, a turn about costing two more. Both worms guess alike, so they
// agree on whose apple it is.
int32_t guessedDistance(const Field& f, int32_t from, int32_t degrees, int32_t apple) {
    int32_t distance = manhattan(f, from, apple);
    Heading h;
    if (headingOfDegrees(degrees, h)) {
        const int32_t dc = f.column(apple) - f.column(from), dr = f.row(apple) - f.row(from);
        const bool behind = (h == Heading::Right && dc < 0) || (h == Heading::Left && dc > 0) ||
                            (h == Heading::Down && dr < 0) || (h == Heading::Up && dr > 0);
        if (behind) distance += 2;
    }
    return distance;
}

// Where the other worm is likely to go, as a person would guess it: straight
// at the apple nearest to it, along its heading first, or straight on when
// there is none, until something stops it.
void foreseeTheirPath(Decision& d) {
    OpponentMemory& m = d.m;
    const Field& f = m.field;
    if (m.theirPathAt.size() != f.wall.size()) m.theirPathAt.assign(f.wall.size(), 0);
    for (int32_t cell : m.theirPath) m.theirPathAt[static_cast<size_t>(cell)] = 0;
    m.theirPath.clear();
    Heading heading;
    if (!d.other || !headingOfDegrees(d.other->heading, heading)) return;
    int32_t at = m.theirs[0], nearest = -1, best = std::numeric_limits<int32_t>::max();
    for (const KnownFood& food : m.food)
        if (food.kind == FoodKind::Apple && manhattan(f, at, food.cell) < best)
            best = manhattan(f, at, food.cell), nearest = food.cell;
    for (int32_t move = 1; move <= kTheirPathMoves; ++move) {
        if (nearest >= 0 && at == nearest) break;
        Heading next = heading;
        if (nearest >= 0) {
            const int32_t dc = f.column(nearest) - f.column(at), dr = f.row(nearest) - f.row(at);
            const Heading across = dc < 0 ? Heading::Left : Heading::Right, down = dr < 0 ? Heading::Up : Heading::Down;
            const bool alongHeading = (heading == Heading::Left || heading == Heading::Right) ? dc != 0 && across == heading
                                                                                               : dr != 0 && down == heading;
            if (!alongHeading) next = dc != 0 && !opposite(across, heading) ? across : dr != 0 && !opposite(down, heading) ? down : heading;
            if (opposite(next, heading)) next = dr != 0 ? down : across;
        }
        const int32_t to = at + stepOf(f, next);
        if (f.wall[static_cast<size_t>(to)]) break;
        at = to;
        heading = next;
        if (m.theirPathAt[static_cast<size_t>(at)] == 0) {
            m.theirPathAt[static_cast<size_t>(at)] = static_cast<uint16_t>(move);
            m.theirPath.push_back(at);
        }
    }
}

// The apple to go for: the nearest one this worm reaches before the other does.
int32_t chooseTarget(Decision& d) {
    OpponentMemory& m = d.m;
    const Style& s = m.style;
    const Field& f = m.field;
    if (m.target >= 0 && d.view.frame < m.targetSince + static_cast<uint64_t>(s.retargetEvery) &&
        foodAt(m, m.target, FoodKind::Apple))
        return m.target;
    struct Candidate {
        int32_t cell, crow;
        uint64_t since;
    };
    Candidate near[kApplesWeighed];
    size_t count = 0;
    for (const KnownFood& food : m.food) {
        if (food.kind != FoodKind::Apple) continue;
        if (d.view.frame < food.since + static_cast<uint64_t>(s.noticeAfter)) continue;
        const Candidate c{food.cell, manhattan(f, d.head, food.cell), food.since};
        if (count < kApplesWeighed) {
            near[count++] = c;
        } else {
            Candidate* worst = std::max_element(near, near + count, [](const Candidate& a, const Candidate& b) { return a.crow < b.crow; });
            if (c.crow < worst->crow) *worst = c;
        }
    }
    int32_t best = -1, bestDistance = std::numeric_limits<int32_t>::max();
    int32_t fallback = -1, fallbackDistance = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < count; ++i) {
        const Candidate& c = near[i];
        int32_t distance = c.crow;
        if (s.plansPaths) {
            if (m.search.pathCost(distance, f, m.freeFrom, m.extraCost, d.head, 0, c.cell, kPathNodes) < 0) continue;
        }
        const int64_t lifeLeft = kFoodLife - static_cast<int64_t>(d.view.frame - c.since);
        if (distance + 2 > lifeLeft) continue;
        // One that does not contest goes for its nearest apple as worm 2, and
        // as worm 1 leaves only what worm 2 is well ahead for.
        if (d.other && !m.theirs.empty() && m.theirs[0] >= 0 && (s.contests || d.me == 0)) {
            const int32_t theirs = guessedDistance(f, m.theirs[0], d.other->heading, c.cell);
            const int32_t mine = guessedDistance(f, d.head, d.own->heading, c.cell);
            const int32_t edge = d.me == 0 ? -s.secondMoverEdge : s.secondMoverEdge;
            const bool first = mine < theirs + edge || (mine == theirs + edge && winsTie(c.cell, d.me));
            if (!first) continue;
        }
        if (distance < fallbackDistance) fallbackDistance = distance, fallback = c.cell;
        if (distance < bestDistance) bestDistance = distance, best = c.cell;
    }
    if (best < 0 && !s.contests) best = fallback;
    m.target = best;
    m.targetSince = d.view.frame;
    return best;
}

// The bites of the next tick, on average over the other worm's answers:
// worm 1 moves first and bites the other where it stands; worm 2 then bites
// whatever of worm 1 lies where it steps.
double biteValue(const Decision& d, int32_t to, bool grows, bool shrinks) {
    const std::vector<int32_t>& mine = d.m.mine;
    const std::vector<int32_t>& theirs = d.m.theirs;
    const size_t myLast = static_cast<size_t>(d.length) - (grows ? 0 : 1) - (shrinks ? 1 : 0);
    const size_t theirLast = static_cast<size_t>(d.otherLength);
    const int32_t myLengthAfter = d.length + (grows ? 1 : 0) - (shrinks ? 1 : 0);
    if (d.me == 0) {
        const bool bites = holds(theirs, 0, theirLast, to);
        if (bites && d.otherLength == 2) return kWin;
        double sum = 0;
        for (int i = 0; i < d.otherMoveCount; ++i) {
            const int32_t o = d.otherMoves[i];
            double value = bites ? kBite : 0;
            if (o == to || holds(mine, 0, myLast, o)) value += myLengthAfter == 2 ? kLoss : -kBite;
            sum += value;
        }
        return d.otherMoveCount == 0 ? (bites ? kBite : 0) : sum / d.otherMoveCount;
    }
    double sum = 0;
    for (int i = 0; i < d.otherMoveCount; ++i) {
        const int32_t o = d.otherMoves[i];
        const bool bites = o == to || holds(theirs, 0, theirLast - 1, to);
        sum += bites ? (d.otherLength == 2 ? kWin : kBite) : 0;
    }
    if (d.otherMoveCount == 0) return holds(theirs, 0, theirLast - 1, to) ? kBite : 0;
    return sum / d.otherMoveCount;
}

void weigh(Decision& d, Option& option, int32_t target) {
    OpponentMemory& m = d.m;
    const Style& s = m.style;
    const Field& f = m.field;
    const int32_t to = option.cell;
    option.dies = m.freeFrom[static_cast<size_t>(to)] > 1;
    const bool apple = foodAt(m, to, FoodKind::Apple), poison = foodAt(m, to, FoodKind::Poison);
    if (poison && d.length == 2 && !apple) option.dies = true;
    if (option.dies) {
        option.score = kDies;
        return;
    }
    if (apple && d.length + 1 >= d.view.target && d.view.target > 0) {
        option.score = kWin;
        return;
    }
    const int32_t after = d.length + (apple ? 1 : 0) - (poison ? 1 : 0);
    double score = 0;
    bool safe = true;
    if (d.other && s.seesBites) {
        double bites = 0;
        if (s.duelFear < 0) {
            bites = biteValue(d, to, apple, poison);
        } else if (d.close) {
            const double v = duelValue(f, d.duel, d.me, option.heading, s.duelFear);
            if (v >= kDuelWin) bites = kWin;
            else bites = std::abs(v) < kDuelWin / 10 ? v * kBite : v / kDuelWin * -kLoss;
        }
        if (bites >= kWin) {
            option.score = kWin;
            return;
        }
        score += bites;
        if (bites < 0) safe = false;
        // Near the other head every move is a gamble on its answer: a short
        // worm, which one bite ends, keeps off.
        const int32_t apart = manhattan(f, to, m.theirs[0]);
        if (apart < kKeepOff) score += (kKeepOff - apart) * (after <= 3 ? kKeepOffShort : kKeepOffLong);
        // The cell stays under this worm for `after` + 1 moves; worm 2's head
        // moves before this worm in every tick, so it has one more: the other
        // worm passing on its way bites it.
        const int32_t passes = m.theirPathAt[static_cast<size_t>(to)];
        if (passes >= 2 && passes <= after + 1 + d.me) {
            score += after == 2 ? kReachedShortest : after == 3 ? kReachedShort : kReachedLong;
            if (after <= 3) safe = false;
        }
    }

    const int32_t room = after + s.roomMargin;
    const Space space = m.search.flood(f, m.freeFrom, to, 1, room);
    if (space.wholeRegion) {
        const bool escapes = space.deepest >= kEscapeMoves ||
                             m.search.survives(f, m.freeFrom, to, 1, after, kEscapeMoves, kEscapeNodes);
        if (!escapes) {
            score += kNoEscape + 1e6 * space.deepest;
            safe = false;
        }
        score += kCrampedCell * (room - space.cells);
    }

    if (d.enemyNear) {
        // The enemy's path is known for a while: the best way on from here, bitten as little as can be.
        const int32_t moves = std::min(s.enemyTicks, kEnemySearchMoves);
        const int32_t bitten = m.search.fewestBites(f, m.freeFrom, m.enemy.bites, to, after, moves, after);
        if (bitten > 0) safe = false;
        score += bitten >= after - 1 ? kLoss : kEnemyBite * bitten;
    }

    if (poison) {
        score += kPoison;
        safe = false;
    }
    if (apple) score += kApple;

    if (target >= 0) {
        int32_t distance = -1;
        int32_t moves = 0;
        if (s.plansPaths) distance = m.search.pathCost(moves, f, m.freeFrom, m.extraCost, to, 1, target, kPathNodes);
        if (distance < 0) distance = manhattan(f, to, target) + (s.plansPaths ? 40 : 0);
        score += kPerCell * distance;
        score += 0.1 * kSplitShare * m.split.share(f, to, d.other ? d.m.theirs[0] : -1, d.me == 0);
    } else if (s.splitsField) {
        // No apple to take: central, near wherever the next one falls.
        score += kSplitShare * m.split.share(f, to, -1, d.me == 0);
    }
    option.score = score;
    option.safe = safe;
}

Move decide(OpponentMemory& m, const View& view) {
    const int me = view.you == 2 ? 1 : 0;
    if (view.worms.size() <= static_cast<size_t>(me)) return Move::None;
    const WormView& own = view.worms[static_cast<size_t>(me)];
    Heading heading;
    if (own.cells.size() < 2 || !headingOfDegrees(own.heading, heading)) return Move::None;
    updateField(m.field, view);
    const Field& f = m.field;
    const int32_t head = f.cellAt(own.cells[0].x, own.cells[0].y);
    if (head < 0) return Move::None;
    prepareCells(m, own);
    rememberFood(m, view);
    forecastEnemy(m.enemy, f, view, m.style.enemyTicks);

    Decision d{view, m};
    d.me = me;
    d.own = &own;
    d.head = head;
    d.length = static_cast<int32_t>(own.cells.size()) - 1;
    cellsOf(f, own, m.mine);
    m.theirs.clear();
    if (view.worms.size() >= 2) {
        d.other = &view.worms[static_cast<size_t>(1 - me)];
        cellsOf(f, *d.other, m.theirs);
        d.otherLength = static_cast<int32_t>(d.other->cells.size()) - 1;
        if (m.theirs.empty() || m.theirs[0] < 0 || d.otherLength < 1) d.other = nullptr;
        else d.otherMoveCount = theirMoves(f, m.theirs, d.other->heading, d.otherMoves);
    }

    for (const KnownFood& food : m.food)
        if (food.kind == FoodKind::Poison) addCost(m, food.cell, kPoisonDetour);
    for (int32_t cell : m.enemy.marked)
        if (m.enemy.bites[static_cast<size_t>(cell)] & ticksBetween(1, 12)) addCost(m, cell, kEnemyDetour);

    if (view.enemy && m.style.enemyTicks > 0) {
        const int32_t reach = (kEnemySearchMoves + 4) * 20;  // both move up to 10 pixels a tick on an axis
        d.enemyNear = std::abs(view.enemy->x - own.cells[0].x) + std::abs(view.enemy->y - own.cells[0].y) <= reach;
    }
    if (d.other && m.style.seesBites && m.style.duelFear >= 0) {
        for (int i = 0; i < 2; ++i) {
            const WormView& w = view.worms[static_cast<size_t>(i)];
            const std::vector<int32_t>& cells = i == me ? m.mine : m.theirs;
            DuelWorm& dw = d.duel[i];
            dw.length = static_cast<int32_t>(std::min<size_t>(cells.size(), dw.cells.size()) - 1);
            dw.moving = headingOfDegrees(w.heading, dw.heading);
            for (int32_t s = 0; s <= dw.length; ++s) {
                dw.cells[static_cast<size_t>(s)] = cells[static_cast<size_t>(s)];
                if (cells[static_cast<size_t>(s)] < 0) dw.moving = false;  // off the grid: not a worm to reason about
            }
        }
        d.close = d.duel[0].moving && d.duel[1].moving && wormsClose(f, d.duel, 4);
    }
    foreseeTheirPath(d);
    for (int32_t cell : m.theirPath) addCost(m, cell, kTheirPathDetour);
    const int32_t target = chooseTarget(d);
    Option options[3];
    int count = 0;
    for (Heading h : kHeadings) {
        if (opposite(h, heading)) continue;
        Option& o = options[count++];
        o.heading = h;
        o.cell = head + stepOf(f, h);
        weigh(d, o, target);
    }
    std::stable_sort(options, options + count, [](const Option& a, const Option& b) { return a.score > b.score; });
    // A person's slip: now and then the next best of the moves that are safe.
    const double slip = unitRandom(m.random);
    Heading chosen = options[0].heading;
    if (slip < m.style.slipChance && count > 1 && options[1].safe && options[0].score < kWin) chosen = options[1].heading;
    return chosen == heading ? Move::None : moveOf(chosen);
}

}  // namespace

Opponent newOpponent(Strength strength, uint64_t seed) {
    Opponent opponent;
    opponent.strength = strength;
    opponent.memory = std::make_shared<OpponentMemory>();
    opponent.memory->style = styleOf(strength);
    opponent.memory->random = seed;
    return opponent;
}

Move opponentMove(Opponent& opponent, const View& view) {
    if (view.screen != ViewScreen::Playing || view.state != "Running" || !describesAField(view)) return Move::None;
    if (!opponent.memory) opponent = newOpponent(opponent.strength, 0);
    return decide(*opponent.memory, view);
}

std::optional<Strength> strengthNamed(std::string_view name) {
    if (name == "easy") return Strength::Easy;
    if (name == "normal") return Strength::Normal;
    if (name == "hard") return Strength::Hard;
    return std::nullopt;
}

}  // namespace bots
