/*
 * Turns counters and gauges that the caller has already gathered into one text for Prometheus to
 * scrape. Each metric is written as a family header followed by its samples, all appended to a
 * single string, and nothing is kept between calls.
 */
#include "server/metrics.h"

namespace server {

namespace {

// Called once per metric name, before its samples, since the format allows one HELP and one TYPE
// line for each. Nothing is escaped, so the help must hold no backslash or line break.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The labels are either empty or the whole set with its braces, as in {state="waiting"}; they are
// appended as they stand.
void sample(std::string& out, std::string_view name, std::string_view labels, uint64_t value) {
    out += name;
    out += labels;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

std::string prometheusText(const Counters& counters, const Gauges& gauges) {
    std::string out;
    family(out, "grimbolya_games", "gauge", "Games on this server, by state.");
    sample(out, "grimbolya_games", "{state=\"waiting\"}", gauges.gamesWaiting);
    sample(out, "grimbolya_games", "{state=\"playing\"}", gauges.gamesPlaying);
    family(out, "grimbolya_connections", "gauge", "Open connections, HTTP and WebSocket.");
    sample(out, "grimbolya_connections", "", gauges.connections);
    family(out, "grimbolya_connections_accepted_total", "counter", "Connections accepted.");
    sample(out, "grimbolya_connections_accepted_total", "", counters.connectionsAccepted);
    family(out, "grimbolya_games_started_total", "counter", "Games paired: a host and its joiner.");
    sample(out, "grimbolya_games_started_total", "", counters.gamesStarted);
    family(out, "grimbolya_games_ended_total", "counter", "Paired games that ended.");
    sample(out, "grimbolya_games_ended_total", "", counters.gamesEnded);
    family(out, "grimbolya_messages_relayed_total", "counter", "Messages forwarded from one player to the other.");
    sample(out, "grimbolya_messages_relayed_total", "", counters.messagesRelayed);
    family(out, "grimbolya_bytes_relayed_total", "counter", "Payload bytes forwarded.");
    sample(out, "grimbolya_bytes_relayed_total", "", counters.bytesRelayed);
    family(out, "grimbolya_refusals_total", "counter", "Connections and messages turned away, by reason.");
    // One index reads both arrays, so both follow the order of the Refusal enum. Reasons still at
    // zero are written too, which keeps every series present from the first scrape.
    for (size_t i = 0; i < kRefusalKinds; ++i)
        sample(out, "grimbolya_refusals_total", "{reason=\"" + std::string(kRefusals[i].label) + "\"}",
               counters.refusals[i]);
    return out;
}

}  // namespace server
