/*
 * Keeps the table of game codes through a game's life: registerHost enters a code, claimJoiner
 * gives its one joiner's place away, markPlaying and releaseJoiner switch its state, and forget
 * removes it. The public methods take the lock themselves, and the later calls must bring the
 * generation that registerHost gave out.
 */
#include "server/codes.h"

#include <functional>

namespace server {

std::variant<Registration, Refusal> CodeBook::registerHost(const std::string& code) {
    const std::lock_guard<std::mutex> held(lock_);
    // Asked first, so a full book answers Full even for a code that is taken.
    if (codes_.size() >= mostGames_) return Refusal::Full;
    if (codes_.count(code)) return Refusal::CodeTaken;
    // Generations start at 1, so the default 0 of a Registration matches no entry.
    const Registration registration{std::hash<std::string>{}(code) % shards_, ++generations_, false, false};
    codes_.emplace(code, registration);
    return registration;
}

JoinAnswer CodeBook::claimJoiner(const std::string& code, Clock::time_point now, Clock::duration lateBy) {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = codes_.find(code);
    // A second joiner for a claimed game falls through and is told there is no game.
    if (found != codes_.end() && !found->second.joinerClaimed) {
        found->second.joinerClaimed = true;
        return {found->second, false};
    }
    // Asked up to lateBy ago (and a beat, the measure's grain): a game that
    // ended since may have been waiting then.
    const auto ended = endedAt_.find(code);
    const bool endedWhileAsked = ended != endedAt_.end() && now - ended->second <= lateBy + kBeatEvery;
    return {std::nullopt, !endedWhileAsked};
}

void CodeBook::setPlaying(Registration& registration, bool playing) {
    // Repeated calls change nothing, which keeps playing_ equal to the number of entries that
    // play. The caller must hold lock_.
    if (registration.playing == playing) return;
    registration.playing = playing;
    playing ? ++playing_ : --playing_;
}

void CodeBook::releaseJoiner(const std::string& code, uint64_t generation) {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = codes_.find(code);
    if (found == codes_.end() || found->second.generation != generation) return;
    found->second.joinerClaimed = false;
    setPlaying(found->second, false);
}

void CodeBook::markPlaying(const std::string& code, uint64_t generation) {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = codes_.find(code);
    if (found != codes_.end() && found->second.generation == generation) setPlaying(found->second, true);
}

void CodeBook::forget(const std::string& code, uint64_t generation, Clock::time_point now) {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = codes_.find(code);
    if (found == codes_.end() || found->second.generation != generation) return;
    // Before the erase, or playing_ would go on counting a game that is gone and counts() would
    // report too few waiting.
    setPlaying(found->second, false);
    codes_.erase(found);
    if (now - prunedAt_ >= kLateRemembered) {
        std::erase_if(endedAt_, [&](const auto& entry) { return now - entry.second > kLateRemembered + kBeatEvery; });
        prunedAt_ = now;
    }
    // When the memory of ended games is full, this one is not noted, and a late joiner's code then
    // counts as wrong.
    if (endedAt_.size() < mostGames_) endedAt_[code] = now;
}

CodeBook::Counts CodeBook::counts() const {
    const std::lock_guard<std::mutex> held(lock_);
    return {codes_.size() - playing_, playing_};
}

}  // namespace server
