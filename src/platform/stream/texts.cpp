/*
 * Builds the sentences that the sources show the player, turning one UTF-8 text into the form each
 * place needs. Texts that can go over the frame pass through notice, which returns an ASCII
 * console line and a CP437 box text; lines for the console alone mostly pass through consoleLine.
 * Nothing is kept between calls, so the order in which lines appear is up to the caller.
 */
#include "platform/stream/texts.h"

#include "platform/cp437.h"

namespace platform::stream {
namespace {

std::string number(uint32_t n) { return std::to_string(n); }

}  // namespace

// An empty detail adds no brackets, so callers may pass on a reason that might be blank. The box
// never gets the detail: whatever must be readable in the window belongs in text.
Notice notice(std::string_view text, std::string_view detail) {
    std::string console = cp437::toAscii(text);
    if (!detail.empty()) {
        // The full stop is taken off and put back after the brackets: "lemaradt." with 51 frames
        // ends in "lemaradt (51 ...)." The empty check comes first because back() needs at least
        // one character.
        const bool stop = !console.empty() && console.back() == '.';
        if (stop) console.pop_back();
        console += " (" + cp437::toAscii(detail) + ")" + (stop ? "." : "");
    }
    return {console, cp437::toCp437(text)};
}

std::string consoleLine(std::string_view text) { return cp437::toAscii(text); }

std::string peerJoined(std::string_view who) {
    return consoleLine("A màsodik jàtèkos csatlakozott (" + std::string(who) +
                       "). A 2-es gomb indítja a kètjàtèkos jàtèkot.");
}
std::string turnedAway(std::string_view why) { return consoleLine("Elutasított kapcsolat: " + std::string(why)); }
Notice peerLost(std::string_view why) { return notice("A màsik jàtèkos kapcsolata megszakadt.", why); }
// The host calls this only when the gap is over 50: at frame 151 with 100 shown, it says 51.
Notice peerTooLate(uint32_t framesBehind) {
    return notice("A màsik jàtèkos lemaradt.", number(framesBehind) + " kèpkockàval");
}
Notice peerQuit(std::string_view reason) { return notice("A màsik jàtèkos kilèpett.", reason); }
std::string waitingForPeer() { return consoleLine("Vàrom a màsodik jàtèkost. A màsik gèpen így csatlakozhat:"); }
// The command is returned as it was given, without conversion, so that it can be typed as printed.
std::string howToJoin(std::string_view where, std::string_view code) {
    return "  grimbolya --join " + std::string(where) + " " + std::string(code);
}
std::string howToJoinInBrowser(std::string_view inviteLink) { return "  " + std::string(inviteLink); }
std::string howToJoinVia(std::string_view code, std::string_view relay) {
    return "  grimbolya --join " + std::string(code) + " --via " + std::string(relay);
}
std::string joinCodeLine(std::string_view code) { return consoleLine("A kód: " + std::string(code)); }
// Already CP437, so it is for the window's box and not for the console.
std::string waitingBox(std::string_view where, std::string_view code) {
    return cp437::toCp437("Vàrom a màsodik jàtèkost: " + std::string(where) + ", kód: " + std::string(code));
}

std::string joining(std::string_view where) { return consoleLine("Csatlakozàs: " + std::string(where) + " ..."); }
std::string joined(int32_t width, int32_t height) {
    return consoleLine("Csatlakoztam; az ablak mèrete " + std::to_string(width) + "x" + std::to_string(height) + ".");
}
Notice hostLost(std::string_view why) { return notice("A jàtèk gazdàjànak kapcsolata megszakadt.", why); }
Notice hostQuit(std::string_view reason) { return notice("A jàtèk gazdàja kilèpett.", reason); }
Notice hostRefused(std::string_view reason) { return notice("A jàtèk gazdàja elutasította a csatlakozàst.", reason); }
Notice hostWelcomedTwice() { return notice("A jàtèk gazdàja màsodszor is köszöntött."); }
Notice frameBeforeWelcome() { return notice("A jàtèk gazdàja köszöntès nèlkül küldött kèpkockàt."); }
Notice tooManyFramesAhead(uint32_t most) {
    return notice("A jàtèk gazdàja több kèpkockàt küldött, mint amennyit ez a gèp tàrolhat.",
                  "több mint " + number(most) + " vàrt a sorra");
}
Notice wrongFrame(uint32_t sent, uint32_t expected) {
    return notice("A jàtèk gazdàja hibàs kèpkockàt küldött.",
                  "a(z) " + number(sent) + ". kèpkockàt a(z) " + number(expected) + ". helyett");
}

// The number is in the text itself, so the box shows it too. It names the frame whose picture
// differed, one before the frame that carried the hash: a mismatch found on frame 8 is reported as
// 7.
Notice framesDiffer(uint32_t frame) { return notice("A kèt gèp kèpe eltèr a(z) " + number(frame) + ". kèpkockànàl."); }

// A plain line and not a Notice, since a failed recording does not end the game.
std::string recordingStops(std::string_view path) {
    return consoleLine("A felvètel nem írható tovàbb (" + std::string(path) + "); a jàtèk folytatódik.");
}
Notice recordingEnds() { return notice("A felvètel vège."); }
Notice recordingDiffers(uint32_t frame) {
    return notice("A felvètel eltèr a(z) " + number(frame) + ". kèpkockànàl.", "màs vàltozat vette fel, vagy sèrült");
}

}  // namespace platform::stream
