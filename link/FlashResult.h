#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace vizmo {

// How far a firmware flash got and why it ended there. Adapter and logger
// flashes end with one of these, so a caller decides success from the step
// and the reason, never from the texts the flash reported on the way.

// The steps of a flash, in the order they are taken. An adapter goes through
// all of them. A logger's own boot loader takes the file line by line in
// Write and restarts by itself; a caller that looks at it again after that
// names those looks Reopen and ReadBack.
enum class FlashStep {
    VerifyFile,       // the file is there, read and checked whole
    CheckVersion,     // what the device runs and what the file offers decide
    EnterBootLoader,  // control lines, purge, the adapter asked into its boot loader
    Write,            // the words (adapter) or lines (logger) sent
    Reopen,           // the device closed and opened again
    Commit,           // the written firmware made current
    ReadBack,         // the device tells the version it now runs
};

enum class FlashReason {
    Flashed,         // every step was done
    Current,         // nothing to do: the device keeps what it runs
    NotAsked,        // flashing was not asked for
    NoLink,          // the link is stopped or gone
    NoFile,          // the firmware file is not there
    FileUnusable,    // unreadable, not decryptable, a record or line failing its check
    NothingToWrite,  // the file offers nothing for this device
    OtherHardware,   // the device is of hardware this file is not for
    NoAnswer,        // the device did not answer
    DeviceRefused,   // the device answered with a failure
    DriverRefused,   // the driver refused a control line, a purge or a status read
    DeviceGone,      // the device could not be closed or opened again
    Stopped,         // the flash was stopped from outside
    WrongVersion,    // the device runs another version than the one written
};

struct FlashResult {
    // Where the flash ended: the step that failed, or the last one taken.
    FlashStep step = FlashStep::VerifyFile;
    FlashReason reason = FlashReason::Flashed;
    // The same in words, for a person.
    std::string text;

    bool Flashed() const { return reason == FlashReason::Flashed; }
};

std::string_view FlashStepName(FlashStep step);
std::string_view FlashReasonName(FlashReason reason);

// "Write/NoAnswer: text", for logs and test failures.
std::ostream& operator<<(std::ostream& out, const FlashResult& result);

}  // namespace vizmo
