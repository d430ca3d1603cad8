#pragma once

#include <cstdint>
#include <string>

namespace vizmo {

class WorkerContext;
class DownloadSink;

// The end of every download that read something: the data file saved from the
// data store (Vadlec pattern, file mask and serial handed over first), the
// partial file removed once the data file is safe (kept when saving failed),
// the file names stored in the worker, the finished message, the diagnostic
// trace file. Returns the number of records kept, which also becomes the
// info record's count. Saving failures are reported, never thrown.
int32_t SaveDownloadFiles(WorkerContext& thr, DownloadSink& sink);

// The serial as the data store numbers its files: decimal, else
// hexadecimal, else 0.
int32_t SerialNumber(const std::string& serial);

}  // namespace vizmo
