/*
 * Turns one steering command into bus calls. The text is split into words and the verb is
 * lower-cased. reset and scenario act on the whole bus; every other verb first resolves one
 * device, then calls the bus or ApplyDeviceSetting. The result is an error text, or empty on
 * success.
 */
#include "sim/Control.h"

#include <vector>

#include "base/NumberParse.h"
#include "base/Strings.h"
#include "sim/Fault.h"
#include "sim/Scenario.h"

namespace vizmo::sim {

namespace {

// Rejoins the words from index from with single spaces, so a path or value that SplitWords cut up
// comes back with tabs and runs of spaces folded into one space. The result is empty when from is
// past the end.
std::string Join(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

// Probes each device with an empty function, since WithAdapter returns true only for adapters.
// Gives -1 when there is none, which then yields no such device.
DeviceId FirstAdapter(Bus& bus) {
    for (DeviceId id = 0; id < bus.DeviceCount(); ++id)
        if (bus.WithAdapter(id, [](Adapter&) {})) return id;
    return -1;
}

}  // namespace

std::string RunControl(Bus& bus, std::string_view command) {
    const std::vector<std::string> words = SplitWords(command);
    if (words.empty()) return "empty command";
    const std::string verb = LowerCase(words[0]);

    if (verb == "reset") {
        bus.Reset();
        return "";
    }
    if (verb == "scenario") {
        if (words.size() < 2) return "scenario needs a name or path";
        return LoadScenario(bus, Join(words, 1));
    }

    // Every other verb acts on one device, named by an optional number.
    const bool countVerb = verb == "unplug-after-calls" || verb == "unplug-after-bytes";
    std::int32_t number = 0;
    // A count verb takes a device number only when three or more words are given, because a lone
    // second word is the count. So unplug-after-calls 5 means five calls on the first adapter, and
    // unplug-after-calls 1 5 means device 1.
    const bool idGiven =
        countVerb ? words.size() > 2 : words.size() > 1 && TryStrToInt(words[1], number);
    DeviceId id = FirstAdapter(bus);
    std::size_t next = 1;
    if (idGiven) {
        if (!TryStrToInt(words[1], number)) return "bad device number: " + words[1];
        id = number;
        next = 2;
    }
    if (id < 0 || id >= bus.DeviceCount()) return "no such device";
    const std::string rest = Join(words, next);

    if (verb == "unplug" || verb == "plug") {
        if (!rest.empty()) return "unexpected: " + rest;
        verb == "unplug" ? bus.Unplug(id) : bus.Plug(id);
        return "";
    }
    if (verb == "unplug-after-calls" || verb == "unplug-after-bytes") {
        // Zero is accepted. Extra words after the count make the count fail to parse.
        if (!TryStrToInt(rest, number) || number < 0) return "bad count: " + rest;
        verb == "unplug-after-calls" ? bus.UnplugAfterCalls(id, number)
                                     : bus.UnplugAfterBytes(id, number);
        return "";
    }
    if (verb == "fault") return ApplyDeviceSetting(bus, id, "fault", rest);
    if (verb == "clear-faults") return ApplyDeviceSetting(bus, id, "clear-faults", "");
    if (verb == "attach") return ApplyDeviceSetting(bus, id, "logger", rest);
    if (verb == "detach") return ApplyDeviceSetting(bus, id, "logger", "none");
    if (verb == "set") {
        const auto eq = rest.find('=');
        if (eq == std::string::npos) return "set needs KEY=VALUE";
        return ApplyDeviceSetting(bus, id, rest.substr(0, eq), rest.substr(eq + 1));
    }
    return "unknown command: " + words[0];
}

}  // namespace vizmo::sim
