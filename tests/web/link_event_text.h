/*
 * eventText picks the wording by the event's kind and passes the message of a received event to
 * messageText, which spells the reasons of Refused and Bye through refusedName and byeName. The
 * functions keep no state and add no time or address, so equal events give equal text in whichever
 * program prints them. The wording is therefore what the two sides share: a change here alters the
 * output of both.
 */
#pragma once
// One line for each link event, the same from the desktop host and the page's
// joiner, so that the browser test compares what each side saw as text.
#include <string>
#include <variant>

#include "platform/net/link.h"

namespace linktest {

inline std::string refusedName(net::RefusedReason reason) {
    switch (reason) {
        case net::RefusedReason::WrongCode: return "WrongCode";
        case net::RefusedReason::Busy: return "Busy";
        case net::RefusedReason::WrongVersion: return "WrongVersion";
        case net::RefusedReason::Malformed: return "Malformed";
    }
    // Reached by a value with no case above, which an enum can hold after a cast; its number is
    // printed instead.
    return "reason " + std::to_string(static_cast<int>(reason));
}

inline std::string byeName(net::ByeReason reason) {
    switch (reason) {
        case net::ByeReason::Quit: return "Quit";
        case net::ByeReason::Desync: return "Desync";
        case net::ByeReason::TooLate: return "TooLate";
        case net::ByeReason::Failed: return "Failed";
    }
    return "reason " + std::to_string(static_cast<int>(reason));
}

// At most one get_if is non-null, so the order of the tests does not matter. Flags print as 0 or
// 1: framesShown 3, keys 5 and keyPressed true give "Input 3 keys 5 pressed 1".
inline std::string messageText(const net::Message& message) {
    using std::to_string;
    if (const auto* m = std::get_if<net::Hello>(&message)) return "Hello " + std::string(net::text(m->code));
    if (const auto* m = std::get_if<net::Welcome>(&message))
        return "Welcome " + to_string(m->width) + "x" + to_string(m->height) + " seed " + to_string(m->seed);
    if (const auto* m = std::get_if<net::Refused>(&message)) return "Refused " + refusedName(m->reason);
    if (const auto* m = std::get_if<net::Frame>(&message))
        return "Frame " + to_string(m->number) + " keys " + to_string(m->keys) + " cut " + to_string(m->pauseCut) +
               " hash " + to_string(m->shownHash);
    if (const auto* m = std::get_if<net::Input>(&message))
        return "Input " + to_string(m->framesShown) + " keys " + to_string(m->keys) + " pressed " +
               to_string(m->keyPressed);
    if (const auto* m = std::get_if<net::Bye>(&message)) return "Bye " + byeName(m->reason) + " at " + to_string(m->frame);
    // Whatever matched no test above ends here, so a new message type needs its own branch.
    return "Alive";
}

inline std::string eventText(const net::Event& event) {
    switch (event.kind) {
        // An empty why still leaves the space after the word.
        case net::Event::Kind::Connected: return "connected " + event.why;
        case net::Event::Kind::Received: return "received " + messageText(event.message);
        case net::Event::Kind::TurnedAway: return "turned away " + event.why;
        case net::Event::Kind::Lost: return "lost " + event.why;
    }
    return "event";
}

}  // namespace linktest
