#include "bots/steering.h"

#include <memory>
#include <utility>

#include "app/world/world.h"
#include "bots/answer.h"
#include "bots/bot_process.h"
#include "bots/view_of_world.h"
#include "platform/steering.h"

namespace bots {
namespace {

// A seed of its own for each race, from the game's.
uint64_t raceSeed(uint64_t gameSeed, uint64_t race) {
    uint64_t z = gameSeed + 0x9E3779B97F4A7C15ull * (race + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Active {
    Steerer asked;
    std::string name;  // for its lines: "the bot of worm 2 (python3 bot.py)"
    std::unique_ptr<BotProcess> bot;
    Opponent opponent;
    net::KeyMask held = 0;
    bool dead = false;
};

struct Steering {
    std::vector<Active> active;
    Waiting waiting = Waiting::Never;
    std::function<void(const std::string&)> say;
    bool onTitle = false;  // the last frame's keys were taken on the title
    uint64_t races = 0;
};

Steering steering;

void dies(Active& a, const std::string& why) {
    if (a.dead) return;
    a.dead = true;
    a.held = 0;
    a.bot.reset();
    if (steering.say) steering.say(a.name + " " + why + "; worm " + std::to_string(a.asked.worm) + " holds nothing from now on");
}

// Takes the answers that have arrived, waiting up to `waitMs` for one owed.
void takeAnswers(Active& a, int32_t waitMs) {
    std::string why;
    if (a.bot && !a.bot->take(waitMs, a.held, why)) dies(a, why);
}

void tell(Active& a, const World& world, uint64_t frame) {
    std::string why;
    if (a.bot && !a.bot->tell(viewOfWorld(world, a.asked.worm, frame), why)) dies(a, why);
}

net::KeyMask keysOfFrame(uint64_t frame, uint64_t seed) {
    const bool title = world.screen == Screen::TitleScreen;
    const bool raceBegins = !title && (steering.onTitle || steering.races == 0);
    const bool stillTitle = title && steering.onTitle;  // told once each time the title shows
    steering.onTitle = title;
    if (raceBegins) {
        for (Active& a : steering.active)
            if (a.asked.opponent) a.opponent = newOpponent(*a.asked.opponent, raceSeed(seed, steering.races));
        ++steering.races;
    }
    // What has arrived: the answers of a bot that is not waited for, the
    // floods of one that is.
    for (Active& a : steering.active) takeAnswers(a, 0);
    if (!stillTitle) {
        // Every bot is told the same World before any of them answers.
        for (Active& a : steering.active) tell(a, world, frame);
        for (Active& a : steering.active)
            if (a.asked.opponent && !title)  // on the title it holds nothing
                a.held = keysOfMove(opponentMove(a.opponent, viewOfWorld(world, a.asked.worm, frame)), a.asked.worm);
    }
    if (steering.waiting == Waiting::ForEachAnswer)
        for (Active& a : steering.active)
            while (a.bot && a.bot->owes()) takeAnswers(a, kAnswerMs);
    net::KeyMask keys = 0;
    for (const Active& a : steering.active) keys |= a.held;
    return keys;
}

bool answerAwaited() {
    for (const Active& a : steering.active)
        if (a.bot && a.bot->owes()) return true;
    return false;
}

}  // namespace

std::string steer(const std::vector<Steerer>& steerers, Waiting waiting, std::function<void(const std::string&)> say) {
    stopSteering();
    if (steerers.empty()) return {};
    Steering fresh;
    fresh.waiting = waiting;
    fresh.say = std::move(say);
    for (const Steerer& asked : steerers) {
        Active& a = fresh.active.emplace_back();
        a.asked = asked;
        const std::string worm = std::to_string(asked.worm);
        if (asked.opponent) {
            a.name = "the opponent of worm " + worm;
            continue;
        }
        a.name = "the bot of worm " + worm + " (" + asked.command + ")";
        BotStarted started = startBot(asked.command, asked.worm);
        if (!started.bot) return started.why;
        a.bot = std::move(started.bot);
    }
    steering = std::move(fresh);
    platform::steerWith({keysOfFrame, answerAwaited});
    return {};
}

void stopSteering() {
    platform::steerWith({});
    Steering none;
    std::swap(steering, none);  // the bot programs end here
}

}  // namespace bots
