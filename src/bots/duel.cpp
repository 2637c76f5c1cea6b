/*
 * Scores a first move by playing it out on copies of both worms. For each answer of the other
 * worm, answered lets step move worm 1 and then worm 2, and valueOf counts the bites or the
 * decided race; while ticks remain, it adds the best of this worm's next moves, found by calling
 * itself through play. The results over all answers are blended by `fear`. Heads must start on
 * cells inside the ring of walls, since the wall table is read one step on without a bounds check.
 */
#include "bots/duel.h"

#include <algorithm>
#include <cstdlib>

namespace bots {

namespace {

// Two ticks cost at most 30 played ticks per first move: 3 answers, then 3 next moves with 3
// answers each for every one, 3 + 27.
constexpr int kTicks = 2;

struct Tick {
    int winner = -1;   // 0 or 1 once the race is decided
    int lost[2] = {};  // segments bitten off each worm
};

// One worm's step, as the game makes it: the head moves, dies on a wall or
// its own body (the tail still counts), bites the other, then the body follows.
void step(const Field& f, DuelWorm (&w)[2], int i, Heading h, Tick& t) {
    DuelWorm& me = w[i];
    DuelWorm& other = w[1 - i];
    const int32_t to = me.cells[0] + stepOf(f, h);
    bool dies = f.wall[static_cast<size_t>(to)] != 0;
    for (int32_t s = 1; s <= me.length && !dies; ++s) dies = me.cells[static_cast<size_t>(s)] == to;
    if (dies) t.winner = 1 - i;
    for (int32_t s = 0; s <= other.length; ++s) {
        if (other.cells[static_cast<size_t>(s)] != to) continue;
        if (other.length == 2) t.winner = i;
        else --other.length, ++t.lost[1 - i];
        break;
    }
    for (int32_t s = me.length; s > 0; --s) me.cells[static_cast<size_t>(s)] = me.cells[static_cast<size_t>(s - 1)];
    me.cells[0] = to;
    me.heading = h;
}

// Fills `out` with the headings that do not die at once, or with all three when each does, so the
// count is 1 to 3 and a caller always has a move to play.
int movesOf(const Field& f, const DuelWorm& w, Heading out[3]) {
    int n = 0, safe = 0;
    Heading all[3];
    for (Heading h : kHeadings) {
        if (opposite(h, w.heading)) continue;
        all[n++] = h;
        const int32_t to = w.cells[0] + stepOf(f, h);
        bool dies = f.wall[static_cast<size_t>(to)] != 0;
        for (int32_t s = 1; s <= w.length && !dies; ++s) dies = w.cells[static_cast<size_t>(s)] == to;
        if (!dies) out[safe++] = h;
    }
    if (safe == 0) std::copy(all, all + n, out);  // nothing lives: any of them
    return safe == 0 ? n : safe;
}

// A decided race hides the segment count; otherwise biting two and losing one is worth 1.
double valueOf(const Tick& t, int me) {
    if (t.winner >= 0) return t.winner == me ? kDuelWin : -kDuelWin;
    return t.lost[1 - me] - t.lost[me];
}

double play(const Field& f, const DuelWorm (&start)[2], int me, Heading mine, int ticksLeft, double fear);

// The value of this worm moving `mine` now, over the other's answers.
double answered(const Field& f, const DuelWorm (&start)[2], int me, Heading mine, int ticksLeft, double fear) {
    Heading theirs[3] = {};
    // A halted worm has no answers; the loop below still runs once, with that worm standing still.
    const int n = start[1 - me].moving ? movesOf(f, start[1 - me], theirs) : 0;
    double worst = kDuelWin * 2, sum = 0;
    for (int k = 0; k < std::max(n, 1); ++k) {
        DuelWorm w[2] = {start[0], start[1]};
        Tick t;
        const Heading moves[2] = {me == 0 ? mine : theirs[k], me == 0 ? theirs[k] : mine};
        // Stops once the race is decided, so a worm 2 that has just lost does not move.
        for (int i = 0; i < 2 && t.winner < 0; ++i)
            if (w[i].moving && (i == me || n > 0)) step(f, w, i, moves[i], t);
        double v = valueOf(t, me);
        if (t.winner < 0 && ticksLeft > 1) {
            Heading next[3];
            const int m = movesOf(f, w[me], next);
            double best = -kDuelWin * 2;
            for (int j = 0; j < m; ++j) best = std::max(best, play(f, w, me, next[j], ticksLeft - 1, fear));
            v += best;
        }
        worst = std::min(worst, v);
        sum += v;
    }
    const double mean = sum / std::max(n, 1);
    // With values 1, 0 and -1000 and a fear of 0.5, the worst is -1000, the mean -333 and the
    // result -666.5.
    return fear * worst + (1 - fear) * mean;
}

double play(const Field& f, const DuelWorm (&start)[2], int me, Heading mine, int ticksLeft, double fear) {
    return answered(f, start, me, mine, ticksLeft, fear);
}

}  // namespace

double duelValue(const Field& field, const DuelWorm (&worms)[2], int me, Heading first, double fear) {
    return answered(field, worms, me, first, kTicks, fear);
}

// Distance is counted in columns plus rows, past walls and bodies alike, and the other's head
// counts as body.
bool wormsClose(const Field& field, const DuelWorm (&worms)[2], int32_t cells) {
    for (int i = 0; i < 2; ++i) {
        const int32_t head = worms[i].cells[0];
        const int32_t hc = field.column(head), hr = field.row(head);
        const DuelWorm& other = worms[1 - i];
        for (int32_t s = 0; s <= other.length; ++s) {
            const int32_t c = other.cells[static_cast<size_t>(s)];
            if (std::abs(field.column(c) - hc) + std::abs(field.row(c) - hr) <= cells) return true;
        }
    }
    return false;
}

}  // namespace bots
