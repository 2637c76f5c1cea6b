// The server's pure rules: relay addresses, which file a path names, types,
// caching, encodings, validators, the limits and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "contract/relay_address.h"
#include "server/client_address.h"
#include "server/codes.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/options.h"
#include "server/site_files.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using net::RelayAddress;
using net::RelayRole;

// Each row compares the whole optional, so it checks code and role together. The two keys may come
// in either order, but a missing, repeated or extra key, or a trailing "&", refuses the whole
// query instead of being skipped over.
TEST(RelayAddress, QueriesAsClientsSendThem) {
    struct Case {
        std::string_view query;
        std::optional<RelayAddress> expected;
    };
    const net::JoinCode code = {'K', '7', 'Q', 'X', '3', 'M'};
    const std::vector<Case> cases = {
        {"code=K7QX3M&role=host", RelayAddress{code, RelayRole::Host}},
        {"code=K7QX3M&role=join", RelayAddress{code, RelayRole::Join}},
        {"role=join&code=K7QX3M", RelayAddress{code, RelayRole::Join}},
        {"code=k7qx3m&role=host", std::nullopt},    // upper case only, as the host shows it
        {"code=K7QX3&role=host", std::nullopt},
        {"code=K7QX3MM&role=host", std::nullopt},
        {"code=K7QX3O&role=host", std::nullopt},    // O is not one of the letters
        {"code=K7QX31&role=host", std::nullopt},    // nor 1
        {"code=K7QX3M", std::nullopt},
        {"role=host", std::nullopt},
        {"", std::nullopt},
        {"code=K7QX3M&role=HOST", std::nullopt},
        {"code=K7QX3M&role=host&role=host", std::nullopt},
        {"code=K7QX3M&code=K7QX3M&role=host", std::nullopt},
        {"code=K7QX3M&role=host&", std::nullopt},
        {"code=K7QX3M&role=host&seed=1", std::nullopt},
        {"code=K7QX3M&role", std::nullopt},
        {"code=%4B7QX3M&role=host", std::nullopt},  // no escapes in a code
    };
    for (const Case& c : cases) EXPECT_EQ(net::parseRelayQuery(c.query), c.expected) << c.query;
}

// The split is at the "?", which belongs to neither half. A target without one and a target ending
// in one both give an empty query, so queryOf alone can't tell them apart.
TEST(RelayAddress, PathAndQueryOfATarget) {
    EXPECT_EQ(net::pathOf("/relay?code=A&role=b"), "/relay");
    EXPECT_EQ(net::queryOf("/relay?code=A&role=b"), "code=A&role=b");
    EXPECT_EQ(net::pathOf("/index.html"), "/index.html");
    EXPECT_EQ(net::queryOf("/index.html"), "");
    EXPECT_EQ(net::queryOf("/?"), "");
}

// A site with a page, a folder, and links that point inside and outside it.
class SiteFiles : public ::testing::Test {
protected:
    // The test's name is part of the folder's name, so the tests of this fixture don't remove each
    // other's files when they run side by side.
    void SetUp() override {
        base = fs::temp_directory_path() / ("grimbolya-site-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left; create_symlink below throws if its link
        // already exists, while removing a missing folder is no error.
        fs::remove_all(base);
        // The folders come before the files: an ofstream doesn't create them, and write() would
        // fail without a word.
        fs::create_directories(base / "site" / "docs");
        fs::create_directories(base / "outside");
        write("site/index.html");
        write("site/grimbolya.js");
        write("site/grimbolya.js.gz");
        write("site/docs/index.html");
        write("site/a b.txt");
        write("outside/secret.txt");
        write("outside/grimbolya.css.gz");
        write("site/grimbolya.css");
        // The links cover four ways to meet one: a file link out of the site, a folder link out, a
        // link that stays inside, and a compressed copy whose own file is inside while the copy
        // leads out.
        fs::create_symlink(base / "outside" / "secret.txt", base / "site" / "leak.txt");
        fs::create_symlink(base / "outside", base / "site" / "out");
        fs::create_symlink(base / "site" / "grimbolya.js", base / "site" / "same.js");
        fs::create_symlink(base / "outside" / "grimbolya.css.gz", base / "site" / "grimbolya.css.gz");
        // The temporary folder may itself lie behind a link, so the root is resolved before use;
        // resolved results are compared with paths built on it. The folder must exist by now, as
        // canonical throws on a missing path.
        root = fs::canonical(base / "site");
    }
    // remove_all deletes a symbolic link itself and doesn't follow it.
    void TearDown() override { fs::remove_all(base); }
    // The content is the file's own name. The stream is a temporary, so the file is flushed and
    // closed before write() returns.
    void write(const std::string& name) { std::ofstream(base / name) << name; }
    // base holds both the site and the folder outside it; root is the site alone, and is what the
    // rules under test are given.
    fs::path base, root;
};

TEST_F(SiteFiles, PathsInsideTheSiteAndOnlyThose) {
    struct Case {
        std::string_view path;
        std::optional<std::string> file;  // relative to the site
    };
    const std::vector<Case> cases = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/grimbolya.js", "grimbolya.js"},
        {"/docs/", "docs/index.html"},
        {"/docs/index.html", "docs/index.html"},
        {"/a%20b.txt", "a b.txt"},
        {"/same.js", "grimbolya.js"},            // a link that stays inside is followed
        {"/docs", std::nullopt},                 // a folder is no file
        {"/missing.html", std::nullopt},
        {"/../outside/secret.txt", std::nullopt},
        {"/docs/../index.html", std::nullopt},   // no dot segments at all
        {"/./index.html", std::nullopt},
        {"/%2e%2e/outside/secret.txt", std::nullopt},
        {"/%2E%2E/outside/secret.txt", std::nullopt},
        {"/docs/%2e%2e/index.html", std::nullopt},
        {"/..%2foutside/secret.txt", std::nullopt},
        {"/%252e%252e/outside/secret.txt", std::nullopt},  // decoded once: a name with a % in it
        {"/leak.txt", std::nullopt},             // a link out of the site
        {"/out/secret.txt", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/docs//index.html", std::nullopt},
        {"/index.html%00.txt", std::nullopt},
        {"/..\\outside\\secret.txt", std::nullopt},
        {"/%5c..%5coutside", std::nullopt},
        {"/%zz", std::nullopt},
        {"/%4", std::nullopt},
        {"index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> got = resolveSitePath(root, c.path);
        if (c.file) {
            ASSERT_TRUE(got) << c.path;
            // For "/same.js" this expects root / "grimbolya.js": the link's target comes back, not
            // the name that was asked for.
            EXPECT_EQ(*got, root / *c.file) << c.path;
        } else {
            // The streamed part runs only when the check fails, which is when got holds a path, so
            // reading through it here is sound.
            EXPECT_FALSE(got) << c.path << " gave " << got->string();
        }
    }
}

// The suffix is added to the full name, so "grimbolya.js" looks for "grimbolya.js.gz". A copy that
// doesn't exist and a copy that leads outside give the same empty result.
TEST_F(SiteFiles, PrecompressedCopiesOnlyInsideTheSite) {
    EXPECT_EQ(siblingInSite(root, root / "grimbolya.js", ".gz"), root / "grimbolya.js.gz");
    EXPECT_FALSE(siblingInSite(root, root / "grimbolya.js", ".br"));
    EXPECT_FALSE(siblingInSite(root, root / "grimbolya.css", ".gz"));  // a link out of the site
}

// The extension is matched without regard to case. An unknown extension and a name with none both
// fall back to application/octet-stream.
TEST(SiteFilesRules, ContentTypes) {
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {"index.html", "text/html; charset=utf-8"},   {"INDEX.HTML", "text/html; charset=utf-8"},
        {"grimbolya.js", "text/javascript; charset=utf-8"}, {"grimbolya.wasm", "application/wasm"},
        {"style.css", "text/css; charset=utf-8"},     {"site.webmanifest", "application/manifest+json"},
        {"icon.png", "image/png"},                    {"icon.svg", "image/svg+xml"},
        {"notes.txt", "text/plain; charset=utf-8"},   {"data.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(contentType(name), type) << name;
}

// A long-kept name has something before the hash, then a dot, at least eight hex digits in either
// case, and an extension. A browser doesn't ask again for an immutable file, so a name that stays
// the same when its content changes must get "no-cache", or old content would stay in use.
TEST(SiteFilesRules, OnlyHashedNamesAreKeptLong) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"index.html", false},         {"sw.js", false},          {"grimbolya.js", false},
        {"grimbolya.wasm", false},     {"app.0123abcd.js", true}, {"app.0123ABCD89.wasm", true},
        {"app.0123abc.js", false},     // seven digits: not a hash
        {"app.0123abcg.js", false},    {"page.0123abcd.html", false},  // a page is always revalidated
        {".0123abcd", false},          {"0123abcd.js", false},
    };
    // 31536000 seconds are 365 days of 86400.
    for (const auto& [name, kept] : cases)
        EXPECT_EQ(cacheControl(name), kept ? "public, max-age=31536000, immutable" : "no-cache") << name;
}

// Codings are compared whole and without regard to case, and a weight of zero refuses one. A
// coding's own entry beats "*": in "br;q=0, *" the star would allow br, but br's own zero decides.
// In "*;q=0, gzip" br has no entry, so the star refuses it. An empty header accepts nothing here.
TEST(SiteFilesRules, AcceptEncoding) {
    struct Case {
        std::string_view header, coding;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"gzip, deflate, br", "gzip", true},  {"gzip, deflate, br", "br", true},
        {"gzip", "br", false},                {"", "gzip", false},
        {"GZIP", "gzip", true},               {"gzip;q=0", "gzip", false},
        {"gzip; q=0.0", "gzip", false},       {"gzip;q=0.5", "gzip", true},
        {"*", "br", true},                    {"*;q=0, gzip", "br", false},
        {"br;q=0, *", "br", false},           {"identity", "gzip", false},
        {"gzipx", "gzip", false},             {" deflate , gzip ", "gzip", true},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptsEncoding(c.header, c.coding), c.accepted) << c.header << " / " << c.coding;
}

TEST(SiteFilesRules, EntityTagsAndIfNoneMatch) {
    const std::string plain = entityTag(1234, 5678, ""), gzip = entityTag(1234, 5678, "gzip");
    // Both numbers are written in hex, in the order given: 1234 is 4d2 and 5678 is 162e. The
    // coding, when there is one, is added inside the quotes.
    EXPECT_EQ(plain, "\"4d2-162e\"");
    EXPECT_EQ(gzip, "\"4d2-162e-gzip\"");
    EXPECT_NE(entityTag(1235, 5678, ""), plain);
    EXPECT_NE(entityTag(1234, 5679, ""), plain);
    EXPECT_TRUE(noneMatchHits(plain, plain));
    // If-None-Match compares weakly, so the W/ prefix makes no difference.
    EXPECT_TRUE(noneMatchHits("W/" + plain, plain));
    EXPECT_TRUE(noneMatchHits("\"x\", " + plain, plain));
    EXPECT_TRUE(noneMatchHits("*", plain));
    // The plain and gzip forms have different bytes, so the tag of one must not confirm a cached
    // copy of the other.
    EXPECT_FALSE(noneMatchHits(gzip, plain));
    EXPECT_FALSE(noneMatchHits("", plain));
    // A tag has to match whole; sharing its first part isn't enough.
    EXPECT_FALSE(noneMatchHits("\"4d2\"", plain));
}

TEST(Limits, TheBucketAllowsItsBurstThenItsRate) {
    const Clock::time_point start{};
    // The arguments are the rate per second, the burst, and the time at which the bucket is full.
    TokenBucket bucket = fullBucket(100, 200, start);
    int allowed = 0;
    // Every take is at the same instant, so nothing refills between them: the first 200 pass and
    // the last 100 are refused.
    for (int i = 0; i < 300; ++i) allowed += take(bucket, start);
    EXPECT_EQ(allowed, 200);
    allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += take(bucket, start + 500ms);
    EXPECT_EQ(allowed, 50);  // half a second at 100 a second
    // A game's pace, 20 a second for a minute, never runs out.
    bucket = fullBucket(100, 200, start);
    // Each 50 ms step earns 5 tokens and spends 1, so the bucket stays near its cap for all 1200
    // takes.
    for (int i = 0; i < 1200; ++i) ASSERT_TRUE(take(bucket, start + i * 50ms)) << i;
    // Never more than the burst, however long the quiet.
    allowed = 0;
    // An hour at 100 a second would earn 360000 tokens; the cap keeps 200.
    for (int i = 0; i < 300; ++i) allowed += take(bucket, start + 3600s);
    EXPECT_EQ(allowed, 200);
}

TEST(Limits, WrongCodesThreeAnsweredThenLongerWaits) {
    net::WrongCodeTally codes{kRelayWrongCodes};
    const net::Origin address = originOfText("203.0.113.7"), other = originOfText("203.0.113.8");
    const Clock::time_point start{};
    Clock::time_point now = start;
    // Two wrong codes cost nothing: the wait is zero before each and still zero after the second.
    // The third is answered too, but counting it starts the first wait.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(net::waitLeft(codes, address, now), 0s);
        net::countWrongCode(codes, address, now);
    }
    EXPECT_EQ(net::waitLeft(codes, address, now), 0s);  // the third is still answered
    // After it, 1 s, 2 s, 4 s... up to a minute.
    const std::vector<std::chrono::seconds> waits = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (const auto wait : waits) {
        net::countWrongCode(codes, address, now);
        // Asking 1 ms before the end and then at the end pins the exact length of the wait, not
        // just that there is one.
        EXPECT_EQ(net::waitLeft(codes, address, now + wait - 1ms), 1ms) << wait.count();
        EXPECT_EQ(net::waitLeft(codes, address, now + wait), 0s) << wait.count();
        // The tally is kept per origin, so one address's mistakes don't delay another.
        EXPECT_EQ(net::waitLeft(codes, other, now), 0s);
        // The next wrong code comes the moment the wait is over. Waiting it out doesn't reset the
        // doubling; only the long quiet below does.
        now += wait;
    }
    // Quiet for ten minutes: forgotten, three answered again.
    now += 600s;
    // The last wrong code is 660 s old by now: its 60 s wait was stepped over before the 600 s
    // were added.
    net::forgetQuiet(codes, now);
    EXPECT_TRUE(codes.records.empty());
    // Counting starts afresh: two free, then the third brings 1 s again and not the 60 s reached
    // before.
    for (int i = 0; i < 2; ++i) net::countWrongCode(codes, address, now);
    EXPECT_EQ(net::waitLeft(codes, address, now), 0s);
    net::countWrongCode(codes, address, now);
    EXPECT_EQ(net::waitLeft(codes, address, now), 1s);
}

TEST(Limits, LatenessIsHowOverdueTheBeatIsOrWasLately) {
    // An hour past the epoch, so that start differs from a default time_point.
    const Clock::time_point start = Clock::time_point{} + 1h;
    Lateness lateness;
    beat(lateness, start);
    EXPECT_EQ(lateBy(lateness, start + 50ms), 0ms);         // due at 100 ms: not late
    // No beat has run since start, so the lateness comes from the overdue time alone: 2100 ms less
    // the 100 ms at which it was due.
    EXPECT_EQ(lateBy(lateness, start + 2100ms), 2000ms);    // overdue, not yet run
    beat(lateness, start + 2100ms);                         // it ran 2 s late
    EXPECT_EQ(lateBy(lateness, start + 2150ms), 2000ms);    // remembered after it ran
    // Each beat runs exactly when due and moves due forward, which ends the loop. Though these
    // beats aren't late, the earlier 2000 ms is still reported until kLateRemembered has passed
    // since the late one.
    while (lateness.due < start + 2100ms + kLateRemembered) {  // on time from then on
        EXPECT_EQ(lateBy(lateness, lateness.due), 2000ms);
        beat(lateness, lateness.due);
    }
    EXPECT_EQ(lateBy(lateness, lateness.due), 0ms);  // forgotten kLateRemembered after
}

// Registered codes: hosts, joiners, a joiner turned away, and "no game" answers
// that count as wrong codes unless the game ended while the answer waited.
TEST(Codes, ClaimsAndLateNoGameAnswers) {
    // Three shards, and room for two games at once.
    CodeBook book(3, 2);
    const Clock::time_point now = Clock::time_point{} + 1h;
    const auto host = book.registerHost("K7QX3M");
    ASSERT_TRUE(std::holds_alternative<Registration>(host));
    // The generation in this registration is needed by the later calls, which name a game by its
    // code and generation together.
    const Registration registration = std::get<Registration>(host);
    EXPECT_LT(registration.shard, 3u);
    // Only one of the two places is used, so the refusal can't be due to a full book.
    EXPECT_EQ(std::get<Refusal>(book.registerHost("K7QX3M")), Refusal::CodeTaken);
    ASSERT_TRUE(std::holds_alternative<Registration>(book.registerHost("ABCDEF")));
    // This code is new, so only the limit can refuse it.
    EXPECT_EQ(std::get<Refusal>(book.registerHost("GHJKLM")), Refusal::Full);

    EXPECT_TRUE(book.claimJoiner("K7QX3M", now, 0ms).game);
    // A game that already has its joiner gives the same answer as a code that doesn't exist, and
    // counts as a wrong code too.
    const JoinAnswer second = book.claimJoiner("K7QX3M", now, 0ms);  // its joiner is there
    EXPECT_FALSE(second.game);
    EXPECT_TRUE(second.wrongCode);
    book.markPlaying("K7QX3M", registration.generation);
    EXPECT_EQ(book.counts().playing, 1u);
    // The game still waiting is ABCDEF.
    EXPECT_EQ(book.counts().waiting, 1u);
    book.releaseJoiner("K7QX3M", registration.generation);  // turned away by its host
    EXPECT_EQ(book.counts().playing, 0u);
    // The release opened the joiner's place again. This claim doesn't make the game count as
    // playing; that takes markPlaying, so both games are counted as waiting below.
    EXPECT_TRUE(book.claimJoiner("K7QX3M", now, 0ms).game);

    // A code can be registered again after its game ends, so forget must match the generation too;
    // otherwise a late call for an old game would remove a newer one.
    book.forget("K7QX3M", registration.generation + 100, now);  // another registration's: kept
    EXPECT_EQ(book.counts().waiting, 2u);
    // The time given here is the game's end, from which the cases below measure.
    book.forget("K7QX3M", registration.generation, now);
    EXPECT_EQ(book.counts().waiting, 1u);
    // What matters is when the question may have been asked, which is the time of the answer less
    // its lateness. At 3 s after the end and 1 s late, it was asked 2 s after the end: a wrong
    // code. At 1.5 s and 2 s late, it may have come 0.5 s before the end: not counted. The 20 ms
    // row shows a small grace even when nothing is late.
    const struct {
        const char* what;
        std::string code;
        Clock::duration askedAfterEnd, lateBy;
        bool wrongCode;
    } cases[] = {
        {"a code never registered", "NPQRST", 0ms, 5s, true},
        {"its game ended long before, answered on time", "K7QX3M", 3s, 0ms, true},
        {"its game ended long before the answer was late by", "K7QX3M", 3s, 1s, true},
        {"its game ended while the answer waited", "K7QX3M", 1500ms, 2s, false},
        {"its game ended a moment before", "K7QX3M", 20ms, 0ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const JoinAnswer answer = book.claimJoiner(c.code, now + c.askedAfterEnd, c.lateBy);
        EXPECT_FALSE(answer.game);
        EXPECT_EQ(answer.wrongCode, c.wrongCode);
    }
}

// A slot counts its address from construction until it is destroyed or overwritten. The counts are
// declared outside the block because the slots still change them as they are destroyed.
TEST(Limits, AddressSlotsCountWhileTheyLive) {
    AddressCounts counts;
    {
        AddressSlot a(counts, "198.51.100.1");
        AddressSlot b(counts, "198.51.100.1");
        AddressSlot c(counts, "198.51.100.2");
        // The number is fixed when the slot is made: a still says 1 although b has since raised
        // the address to 2.
        EXPECT_EQ(a.countAtStart(), 1u);
        EXPECT_EQ(b.countAtStart(), 2u);
        EXPECT_EQ(c.countAtStart(), 1u);
        // A move hands over the count without adding to it. The slot moved from holds nothing, so
        // its destructor must not count down a second time.
        AddressSlot moved = std::move(b);
        EXPECT_FALSE(b.held());
        EXPECT_EQ(counts.open.at("198.51.100.1"), 2u);
        // Assigning an empty slot gives up the one held before.
        moved = AddressSlot();
        EXPECT_EQ(counts.open.at("198.51.100.1"), 1u);
    }
    // An address whose count falls to zero is erased, so the map doesn't grow with every address
    // ever seen.
    EXPECT_TRUE(counts.open.empty());
}

// The last entry of the last header line wins, with spaces trimmed. Whatever a client wrote itself
// stands before the entry its proxy added. No header at all gives an empty string.
TEST(ClientAddress, TheProxysOwnEntryCounts) {
    struct Case {
        std::vector<std::string_view> headers;
        std::string client;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"203.0.113.7"}, "203.0.113.7"},
        {{" 203.0.113.7 "}, "203.0.113.7"},
        {{"198.51.100.1, 203.0.113.7"}, "203.0.113.7"},      // a client's own entry, then the proxy's
        {{"1.2.3.4", "203.0.113.7"}, "203.0.113.7"},          // a client's own header line, then the proxy's
        {{"1.2.3.4, 5.6.7.8", "2001:db8::1"}, "2001:db8::1"},
    };
    for (const Case& c : cases) EXPECT_EQ(forwardedClient(c.headers), c.client);
}

// The first four groups of an IPv6 address are its first 64 bits, and the rest is dropped, so
// changing the lower half doesn't give a client a fresh count. Text that is no address is its own
// key.
TEST(ClientAddress, IPv6IsCountedByItsSlash64) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"::ffff:203.0.113.7", "203.0.113.7"},  // mapped IPv4 counts as IPv4
        {"not an address", "not an address"},
        {"1:2:3", "1:2:3"},
    };
    for (const auto& [address, key] : cases) EXPECT_EQ(accountingKey(address), key) << address;
    // The wrong codes count by the same origins.
    EXPECT_EQ(originOfText("2001:db8:1:2::1"), originOfText("2001:db8:1:2:ffff::"));
    EXPECT_NE(originOfText("2001:db8:1:2::1"), originOfText("2001:db8:1:3::1"));
    EXPECT_EQ(originOfText("203.0.113.7"), originOfText("::ffff:203.0.113.7"));
    EXPECT_NE(originOfText("203.0.113.7"), originOfText("203.0.113.8"));
    // Unlike accountingKey, which keeps these two texts apart.
    EXPECT_EQ(originOfText("not an address"), originOfText("1:2:3"));  // what is no address shares one
    // The shared origin for bad text isn't the all-zero address, so a real address in that range
    // doesn't share its wrong codes.
    EXPECT_NE(originOfText("not an address"), originOfText("::"));
}

TEST(Metrics, PrometheusText) {
    Counters counters;
    counters.messagesRelayed = 7;
    counters.bytesRelayed = 99;
    // The refusal counters are an array indexed by the enum's value.
    counters.refusals[static_cast<size_t>(Refusal::Flood)] = 3;
    // In order: games waiting, games playing, open connections.
    const std::string text = prometheusText(counters, Gauges{2, 5, 14});
    // The sample lines include their line end, so a 7 can't match the start of a longer number
    // such as 70. A reason that never occurred must still be printed, with 0.
    for (const std::string_view line :
         {"grimbolya_games{state=\"waiting\"} 2\n", "grimbolya_games{state=\"playing\"} 5\n", "grimbolya_connections 14\n",
          "grimbolya_messages_relayed_total 7\n", "grimbolya_bytes_relayed_total 99\n",
          "grimbolya_refusals_total{reason=\"flood\"} 3\n", "grimbolya_refusals_total{reason=\"no_game\"} 0\n",
          "# TYPE grimbolya_refusals_total counter\n", "# TYPE grimbolya_games gauge\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Every reason once, each with a label of its own.
    size_t reasons = 0;
    // The opening brace in the search text leaves out the TYPE line, which names the metric
    // without labels.
    for (size_t at = text.find("grimbolya_refusals_total{"); at != std::string::npos;
         at = text.find("grimbolya_refusals_total{", at + 1))
        ++reasons;
    // A refusal kind added without a line in the text makes this fail.
    EXPECT_EQ(reasons, kRefusalKinds);
}

// An address left out, as in ":9000", keeps the default "::". Port 0 is accepted, while 65536 is
// one above what 16 bits hold. In the refused rows the address and port are only fillers.
TEST(Options, CommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string address;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {{}, true, "::", 8080},
        {{"--listen", "127.0.0.1:9000"}, true, "127.0.0.1", 9000},
        {{"--listen", "[::1]:9000"}, true, "::1", 9000},
        {{"--listen", ":9000"}, true, "::", 9000},
        {{"--listen", "0.0.0.0:0"}, true, "0.0.0.0", 0},
        {{"--listen", "::1:9000"}, false, "", 0},  // an IPv6 address needs its brackets
        {{"--listen", "127.0.0.1"}, false, "", 0},
        {{"--listen", "127.0.0.1:65536"}, false, "", 0},
        {{"--listen", "127.0.0.1:80x"}, false, "", 0},
        {{"--listen"}, false, "", 0},
        {{"--max-games", "0"}, false, "", 0},
        {{"--max-games", "-1"}, false, "", 0},
        {{"--per-address", "many"}, false, "", 0},
        {{"--handshake-ms", "10"}, false, "", 0},
        {{"--site", ""}, false, "", 0},
        {{"--frobnicate", "1"}, false, "", 0},
        {{"extra"}, false, "", 0},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parseOptions(c.arguments);
        // Null when the result is any other alternative of the variant.
        const auto* options = std::get_if<Options>(&parsed);
        EXPECT_EQ(options != nullptr, c.ok) << (c.arguments.empty() ? "" : c.arguments[0]);
        // A row that should have been refused fails once above, and isn't also compared with its
        // filler values.
        if (options && c.ok) {
            EXPECT_EQ(options->listenAddress, c.address);
            EXPECT_EQ(options->port, c.port);
        }
    }
    // --trust-proxy adds to a list each time it is given, and the order is kept.
    const ParsedOptions full = parseOptions({"--site", "/srv/site", "--max-games", "5", "--per-address", "3",
                                             "--handshake-ms", "500", "--trust-proxy", "10.0.0.1",
                                             "--trust-proxy", "10.0.0.2", "--message-rate", "50"});
    // A reference into full, which is why the result has a name. If parsing had failed, std::get
    // would throw and the test would fail here.
    const Options& options = std::get<Options>(full);
    EXPECT_EQ(options.site, "/srv/site");
    EXPECT_EQ(options.maxGames, 5u);
    EXPECT_EQ(options.perAddress, 3u);
    EXPECT_EQ(options.handshake, 500ms);
    EXPECT_EQ(options.trustedProxies, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(options.messagesPerSecond, 50);
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseOptions({"--help"})));
    // Help is recognised after other valid options too, and takes the place of the options read
    // before it.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseOptions({"--listen", "1.2.3.4:5", "--help"})));
}

}  // namespace
}  // namespace server
