#pragma once
// The codes of the games waiting or playing, as the front thread claims them
// for hosts and joiners and the relay's threads free them when games end:
// under one lock, since games end on any thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "server/limits.h"
#include "server/refusal.h"

namespace server {

// A code as the front knows it: on which thread its game is relayed, which
// registration it is (a later game with the code is told apart), whether its
// joiner has come and whether the two play.
struct Registration {
    size_t shard = 0;
    uint64_t generation = 0;
    bool joinerClaimed = false;
    bool playing = false;
};

// What a joiner's code finds: its game, or a "no game" that counts as a wrong
// code unless the game ended while the answer waited behind other work.
struct JoinAnswer {
    std::optional<Registration> game;
    bool wrongCode = false;
};

class CodeBook {
public:
    CodeBook(size_t shards, size_t mostGames) : shards_(shards), mostGames_(mostGames) {}
    std::variant<Registration, Refusal> registerHost(const std::string& code);
    // lateBy: how far behind the front thread is (lateBy in server/limits.h).
    JoinAnswer claimJoiner(const std::string& code, Clock::time_point now, Clock::duration lateBy);
    // The joiner was turned away by its host: the game waits for another.
    void releaseJoiner(const std::string& code, uint64_t generation);
    void markPlaying(const std::string& code, uint64_t generation);
    // Free again at once (unless it is already another game's): a player told
    // its game is over finds the code free when it comes back.
    void forget(const std::string& code, uint64_t generation, Clock::time_point now);
    struct Counts {
        size_t waiting = 0, playing = 0;
    };
    Counts counts() const;

private:
    void setPlaying(Registration& registration, bool playing);

    mutable std::mutex lock_;
    size_t shards_, mostGames_;
    std::unordered_map<std::string, Registration> codes_;
    std::unordered_map<std::string, Clock::time_point> endedAt_;  // within kLateRemembered
    Clock::time_point prunedAt_{};
    uint64_t generations_ = 0;
    size_t playing_ = 0;
};

}  // namespace server
