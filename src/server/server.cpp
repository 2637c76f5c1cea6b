// grimbolya-server's start-up and shutdown: the site and the limits checked,
// the port opened, one thread a shard; on SIGINT or SIGTERM every game told
// why it ends, and a stop soon after (at once on a second signal).
#include "server/server.h"

#include <sys/resource.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "contract/listening.h"
#include "server/http_front.h"
#include "server/relay.h"
#include "server/state.h"

namespace server {
namespace {

// On SIGINT or SIGTERM: the time games get to hear why they end.
constexpr auto kStopGrace = std::chrono::seconds(2);
// Descriptors kept back from the connections' cap, for the files sent and the like.
constexpr rlim_t kSpareDescriptors = 64;

// Wrong codes of addresses that have gone quiet are forgotten once a minute.
void sweepNext(Server& s) {
    s.sweep.expires_after(std::chrono::seconds(60));
    s.sweep.async_wait([&s](const error_code& ec) {
        if (ec) return;
        net::forgetQuiet(s.wrongCodes, Clock::now());
        sweepNext(s);
    });
}

// The front's beat, by which it knows how far behind its work it is.
void beatNext(Server& s) {
    beat(s.lateness, Clock::now());
    s.beatTimer.expires_at(s.lateness.due);
    s.beatTimer.async_wait([&s](const error_code& ec) {
        if (!ec) beatNext(s);
    });
}

void stop(Server& s) {
    if (s.shuttingDown) {  // a second signal: at once
        for (const auto& shard : s.shards) shard->io.stop();
        return;
    }
    s.shuttingDown = true;
    const CodeBook::Counts games = s.codes.counts();
    logLine("shutting down: " + std::to_string(games.waiting + games.playing) + " games told");
    error_code ignored;
    s.acceptor.close(ignored);
    s.sweep.cancel();
    s.beatTimer.cancel();
    s.acceptAgain.cancel();
    for (const auto& shard : s.shards) asio::post(shard->io, [&s, &shard = *shard] { endEveryGame(s, shard); });
    s.stopTimer.expires_after(kStopGrace);
    s.stopTimer.async_wait([&s](const error_code&) {
        for (const auto& shard : s.shards) shard->io.stop();
    });
}

void waitForSignal(Server& s) {
    s.signals.async_wait([&s](const error_code& ec, int) {
        if (ec) return;
        stop(s);
        waitForSignal(s);
    });
}

bool listen(Server& s) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(s.options.listenAddress, ec);
    if (ec) {
        logLine("cannot listen on " + s.options.listenAddress + ": not an IP address");
        return false;
    }
    if ((ec = net::listenOn(s.acceptor, tcp::endpoint(address, s.options.port)))) {
        logLine("cannot listen on " + s.options.listenAddress + " port " + std::to_string(s.options.port) + ": " +
                ec.message());
        return false;
    }
    return true;
}

// Every game holds two descriptors: take all the system allows, and past them
// refuse with 503 rather than fail to accept.
void fitDescriptors(Server& s) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || s.options.maxConnections + kSpareDescriptors <= limit.rlim_cur) return;
    s.options.maxConnections = limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : kSpareDescriptors;
    logLine("at most " + std::to_string(s.options.maxConnections) + " connections: the descriptors this process may open");
}

}  // namespace

int runServer(const Options& options) {
    Server s(options, options.threads);
    std::error_code fec;
    s.site = fs::canonical(options.site, fec);
    if (fec || !fs::is_directory(s.site)) {
        logLine("no site folder at " + options.site);
        return 1;
    }
    s.trusted.insert(options.trustedProxies.begin(), options.trustedProxies.end());
    fitDescriptors(s);
    if (!listen(s)) return 1;
    const tcp::endpoint bound = s.acceptor.local_endpoint();
    logLine("serving " + s.site.string() + " and relaying games on " + addressText(bound) + " port " +
            std::to_string(bound.port()));
    waitForSignal(s);
    net::acceptEach(s.acceptor, s.acceptAgain, [&s](tcp::socket socket) { admit(s, std::move(socket)); });
    sweepNext(s);
    beatNext(s);
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (size_t i = 1; i < s.shards.size(); ++i) {
        busy.push_back(asio::make_work_guard(s.shards[i]->io));
        threads.emplace_back([&io = s.shards[i]->io] { io.run(); });
    }
    s.io.run();
    for (const auto& shard : s.shards) shard->io.stop();
    for (std::thread& thread : threads) thread.join();
    logLine("stopped");
    return 0;
}

}  // namespace server
