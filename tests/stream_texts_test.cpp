// The stream's texts, each written once: plain ASCII on the console, and in
// the window the same CP437 bytes the message boxes have always shown.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/stream/texts.h"

namespace {

using namespace platform::stream;

TEST(StreamTexts, AreAsciiOnTheConsoleAndCp437InTheWindow) {
    // The bracketed reason belongs to the console text alone: peerTooLate(61) puts 61 in the
    // console line and leaves it out of the box, while framesDiffer(5) names frame 5 in both. In
    // the box bytes \x85 is à and \x8A is è, so one letter takes one byte and one 8-pixel cell.
    const struct {
        Notice notice;
        std::string console, box;
    } cases[] = {
        {peerLost("read: end of file"), "A masik jatekos kapcsolata megszakadt (read: end of file).",
         "A m\x85sik j\x85t\x8Akos kapcsolata megszakadt."},
        {peerTooLate(61), "A masik jatekos lemaradt (61 kepkockaval).", "A m\x85sik j\x85t\x8Akos lemaradt."},
        {peerQuit("the other player has left the game"),
         "A masik jatekos kilepett (the other player has left the game).", "A m\x85sik j\x85t\x8Akos kil\x8Apett."},
        {framesDiffer(5), "A ket gep kepe elter a(z) 5. kepkockanal.",
         "A k\x8At g\x8Ap k\x8Ape elt\x8Ar a(z) 5. k\x8Apkock\x85n\x85l."},
        {hostLost("no answer for 3 s"), "A jatek gazdajanak kapcsolata megszakadt (no answer for 3 s).",
         "A j\x85t\x8Ak gazd\x85j\x85nak kapcsolata megszakadt."},
        {hostQuit("x"), "A jatek gazdaja kilepett (x).", "A j\x85t\x8Ak gazd\x85ja kil\x8Apett."},
        {wrongFrame(2, 1), "A jatek gazdaja hibas kepkockat kuldott (a(z) 2. kepkockat a(z) 1. helyett).",
         "A j\x85t\x8Ak gazd\x85ja hib\x85s k\x8Apkock\x85t k\x81ld\x94tt."},
        {recordingEnds(), "A felvetel vege.", "A felv\x8Atel v\x8Age."},
        {recordingDiffers(19), "A felvetel elter a(z) 19. kepkockanal (mas valtozat vette fel, vagy serult).",
         "A felv\x8Atel elt\x8Ar a(z) 19. k\x8Apkock\x85n\x85l."},
        {hostWelcomedTwice(), "A jatek gazdaja masodszor is koszontott.", "A j\x85t\x8Ak gazd\x85ja m\x85sodszor is k\x94sz\x94nt\x94tt."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.notice.console, c.console);
        // A failing box is named by its ASCII twin, because CP437 bytes need not be readable in a
        // UTF-8 test log.
        EXPECT_EQ(c.notice.box, c.box) << c.console;
    }
}

TEST(StreamTexts, ConsoleLinesSayWhatTheyAlwaysSaid) {
    // The last row is box text, so it holds CP437 bytes among the ASCII lines. Its literal is
    // split after \xA2 because a hex escape takes in all hex digits that follow: unsplit, the d of
    // "kód" would become part of the escape.
    const struct {
        std::string line, expected;
    } cases[] = {
        {peerJoined("127.0.0.1:5000"),
         "A masodik jatekos csatlakozott (127.0.0.1:5000). A 2-es gomb inditja a ketjatekos jatekot."},
        {turnedAway("a wrong code"), "Elutasitott kapcsolat: a wrong code"},
        {waitingForPeer(), "Varom a masodik jatekost. A masik gepen igy csatlakozhat:"},
        {howToJoin("[::1]:6464", "K7M2QX"), "  grimbolya --join [::1]:6464 K7M2QX"},
        {joinCodeLine("K7M2QX"), "A kod: K7M2QX"},
        {joining("10.0.0.5:6464"), "Csatlakozas: 10.0.0.5:6464 ..."},
        {joined(640, 480), "Csatlakoztam; az ablak merete 640x480."},
        {recordingStops("/dev/full"), "A felvetel nem irhato tovabb (/dev/full); a jatek folytatodik."},
        {waitingBox("10.0.0.5:6464", "K7M2QX"), "V\x85rom a m\x85sodik j\x85t\x8Akost: 10.0.0.5:6464, k\xA2" "d: K7M2QX"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(GameTexts, TurnAtRunTimeAsTheyDoWhileCompiling) {
    // Declaring the result constexpr forces the encoding to happen during compilation. With a
    // plain variable both sides could be computed at run time, and the comparison would no longer
    // cover the compile-time path.
    constexpr auto compiled = cp437::encode("Gratulàlok: minden pàlya kèsz! Nyomd le a <SZóKöZ> gombot.");
    EXPECT_EQ(cp437::toCp437("Gratulàlok: minden pàlya kèsz! Nyomd le a <SZóKöZ> gombot."), compiled.view());
    // A letter that can't be converted costs one '?' however many bytes it has: the five bytes of
    // the last row become three characters. Text measured at 8 pixels a character depends on this.
    // The lone \xC3 checks that a lead byte at the very end is handled without a second byte to
    // pair it with.
    const struct {
        std::string utf8, cp437, ascii;
    } cases[] = {
        {"àèíóöü", "\x85\x8A\xA1\xA2\x94\x81", "aeioou"},
        {"plain", "plain", "plain"},
        {"ő and ű", "? and ?", "? and ?"},       // letters outside the game's table
        {"\xC3", "?", "?"},                      // a letter cut short
        {"\xE2\x82\xAC 5", "? 5", "? 5"},       // a three-byte letter is one '?'
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437::toCp437(c.utf8), c.cp437) << c.utf8;
        EXPECT_EQ(cp437::toAscii(c.utf8), c.ascii) << c.utf8;
    }
}

}  // namespace
