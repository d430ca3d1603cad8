#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The harness bodies, one per reader family. Each takes one input as the
// fuzzer hands it over, runs the readers on it and checks what they promise;
// a broken promise aborts (see FuzzSupport.h). They return 0, as libFuzzer
// wants. The input format of each is described where it is defined.

namespace vizmo::fuzz {

using Body = int (*)(const uint8_t* data, std::size_t size);

struct Harness {
    const char* name;  // also the folder of its corpus and the fuzzer's name
    Body body;
};

// Answer frames read from a raw byte stream.
int AnswerFrames(const uint8_t* data, std::size_t size);
// Whole logger transactions over a byte stream.
int LoggerTransaction(const uint8_t* data, std::size_t size);
// Every reader of a single logger answer.
int LoggerAnswers(const uint8_t* data, std::size_t size);
// Safe-read lines of one download.
int SafeLine(const uint8_t* data, std::size_t size);
// Fast-read replies of one download.
int DownloadPacket(const uint8_t* data, std::size_t size);
// A data file: scan, date format, summary and loading.
int DataFile(const uint8_t* data, std::size_t size);
// A data file's lines in memory: date format and line decoders.
int DataLines(const uint8_t* data, std::size_t size);
// A configuration file.
int ConfigFile(const uint8_t* data, std::size_t size);
// An adapter firmware container or its decrypted payload.
int FirmwareContainer(const uint8_t* data, std::size_t size);
// A logger firmware file.
int LoggerFirmware(const uint8_t* data, std::size_t size);

// All of them, in the order the run script lists them.
std::span<const Harness> AllHarnesses();

}  // namespace vizmo::fuzz
