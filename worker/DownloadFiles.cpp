/*
 * Ends a download by saving what its sink committed. First it gives the data store the Vadlec
 * flag, the file mask and the numeric serial, then saves the data file and stores the file names
 * in the worker state. If saving throws, it keeps the partial file and clears the names. It then
 * sets the record count, saves the diagnostic table and publishes.
 */
#include "worker/DownloadFiles.h"

#include <exception>

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "worker/DownloadSink.h"
#include "worker/WorkerContext.h"

namespace vizmo {

int32_t SerialNumber(const std::string& serial) {
    const std::string s = Trim(serial);
    int32_t n = 0;
    // Tries the trimmed text as it stands, then with a "$" prefix; text that reads neither way
    // gives 0.
    if (TryStrToInt(s, n) || TryStrToInt("$" + s, n)) return n;
    return 0;
}

int32_t SaveDownloadFiles(WorkerContext& thr, DownloadSink& sink) {
    WorkerState& work = thr.Work();
    DataStore& data = thr.Data();
    const WorkerSettings s = thr.Settings();
    data.SetVadlecMode(sink.VadlecSeen());
    if (!s.FileMask.empty()) data.SetFileMask(s.FileMask);
    data.SetSerial(SerialNumber(work.fInfo.serial));

    const int32_t total = static_cast<int32_t>(sink.Committed());
    try {
        const bool binary = !data.BinaryLines().empty();
        const SavedFiles files = data.SaveDataFile();
        sink.ClosePartialFile(false);
        work.fDataFile = files.dataFile;
        // The binary file is written only when there are lines for it.
        work.fBinaryFile = binary ? files.binaryFile : std::string();
        work.fCommandFile = files.commandFile;
        std::string text = Format("------FINISHED ! %sData saved into %s", "\n", files.dataFile);
        if (binary) text += Format("%sBinary source to %s", "\n", files.binaryFile);
        thr.PostMessage(text);
    } catch (const std::exception& e) {
        // The partial file is kept and the names are cleared, so the worker never points at a data
        // file that was not written.
        sink.ClosePartialFile(true);
        work.fDataFile.clear();
        work.fBinaryFile.clear();
        thr.PostMessage(Format("The data file could not be saved (%s); the records read are in %s",
                               e.what(), sink.PartialPath()));
    }
    // Set whether or not the save worked, from the count taken before saving.
    work.fInfo.iCount = static_cast<uint32_t>(total);
    work.fEventsCount = total;
    work.fInfo.DeviceType = work.fParser.DeviceType();
    try {
        // A failure here is only posted; the data file result stands and Publish still runs.
        data.SaveDiagnosticTable();
    } catch (const std::exception& e) {
        thr.PostMessage(Format("The diagnostic file could not be saved (%s)", e.what()));
    }
    thr.Publish();
    return total;
}

}  // namespace vizmo
