// The source the command line's plan asks for, chosen once at start.
#include <utility>

#include "contract/host_port.h"
#include "platform/stream/key_source.h"

namespace platform::stream {

// Gives either a source with an empty reason, or a null source and the reason it could not be
// made. The recording is created before any role is set up, so a file that cannot be made stops
// the start before a link is opened.
Chosen chooseSource(Plan plan, Machine machine) {
    net::RecordingWriter record;
    if (!plan.recordPath.empty() && plan.role != Role::Watcher) {  // watchesAndRecords: refused before
        net::RecordingCreated created = net::createRecording(plan.recordPath);
        if (!created.why.empty()) return {nullptr, created.why};
        record = std::move(created.writer);
    }
    switch (plan.role) {
        case Role::Alone:
            break;
        case Role::Host: {
            // Written back into the plan because the link and the source below must both get the
            // same code.
            if (plan.code == net::JoinCode{}) plan.code = net::newJoinCode();  // a tool may choose its own
            net::Opened opened = plan.relay ? net::hostVia(*plan.relay, plan.code) : net::host(plan.port, plan.code);
            if (!opened.link) return {nullptr, opened.why};
            return {hostSource(std::move(machine), std::move(opened.link), plan.code, std::move(record)), {}};
        }
        case Role::Joiner:
            // Has to be said before the next statement, which moves the machine into the source.
            machine.say(joining(plan.relay ? net::text(*plan.relay) : net::withPort(plan.address.host, plan.address.port)));
            return {joinerSource(std::move(machine),
                                 plan.relay ? net::joinVia(*plan.relay, plan.code) : net::join(plan.address, plan.code),
                                 std::move(record)),
                    {}};
        case Role::Watcher: {
            net::RecordingRead read = net::readRecordingFile(plan.watchPath);
            if (!read.recording) return {nullptr, read.why};  // every reason names the file
            return {watcherSource(std::move(machine), std::move(*read.recording)), {}};
        }
    }
    // Only Role::Alone gets here, as the other cases return. Without a record path the writer is
    // still the default one.
    return {keyboardSource(std::move(machine), std::move(record)), {}};
}

}  // namespace platform::stream
