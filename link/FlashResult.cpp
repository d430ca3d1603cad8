#include "link/FlashResult.h"

namespace vizmo {

std::string_view FlashStepName(FlashStep step) {
    switch (step) {
        case FlashStep::VerifyFile:
            return "VerifyFile";
        case FlashStep::CheckVersion:
            return "CheckVersion";
        case FlashStep::EnterBootLoader:
            return "EnterBootLoader";
        case FlashStep::Write:
            return "Write";
        case FlashStep::Reopen:
            return "Reopen";
        case FlashStep::Commit:
            return "Commit";
        case FlashStep::ReadBack:
            return "ReadBack";
    }
    return "?";
}

std::string_view FlashReasonName(FlashReason reason) {
    switch (reason) {
        case FlashReason::Flashed:
            return "Flashed";
        case FlashReason::Current:
            return "Current";
        case FlashReason::NotAsked:
            return "NotAsked";
        case FlashReason::NoLink:
            return "NoLink";
        case FlashReason::NoFile:
            return "NoFile";
        case FlashReason::FileUnusable:
            return "FileUnusable";
        case FlashReason::NothingToWrite:
            return "NothingToWrite";
        case FlashReason::OtherHardware:
            return "OtherHardware";
        case FlashReason::NoAnswer:
            return "NoAnswer";
        case FlashReason::DeviceRefused:
            return "DeviceRefused";
        case FlashReason::DriverRefused:
            return "DriverRefused";
        case FlashReason::DeviceGone:
            return "DeviceGone";
        case FlashReason::Stopped:
            return "Stopped";
        case FlashReason::WrongVersion:
            return "WrongVersion";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const FlashResult& result) {
    return out << FlashStepName(result.step) << "/" << FlashReasonName(result.reason) << ": "
               << result.text;
}

}  // namespace vizmo
