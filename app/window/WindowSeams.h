#pragma once

#include <QString>
#include <memory>

class QDialog;
#include <string>

#include "protocol/Enums.h"
#include "protocol/Records.h"

// What the main window hands to the windows and actions that live beside it:
// questions to the user, the data viewer, the update check and the adapter
// flashing. Each is an interface, so tests answer in place of the user and
// the windows still to come plug in without the main window changing.

namespace vizmo {

// Questions and notes the user must answer or read before the window goes
// on. The window's own implementation shows message boxes.
class UserQuestions {
  public:
    virtual ~UserQuestions() = default;
    // A warning with Yes and No; true for Yes.
    virtual bool AskYesNo(const QString& title, const QString& text) = 0;
    // A note the user must acknowledge (the program may end after it).
    virtual void Tell(const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const QString& title, const QString& text);
    // Runs a dialog the window has filled; true when the user confirmed it.
    // Tests set the dialog's controls here as a user would and answer.
    virtual bool RunDialog(QDialog& dialog);
    // A folder the user picks, starting at `start`; empty when cancelled.
    virtual QString ChooseFolder(const QString& start);
    // A note with its own title and a question mark, acknowledged with OK.
    virtual void Announce(const QString& title, const QString& text);
    // A file to write, picked in a save dialog starting in `folder`;
    // `filter` as Qt writes it ("Bitmap files (*.bmp)"), `suffix` added to a
    // name typed without one. With `askOverwrite` the dialog itself asks
    // before an existing file is chosen. Empty when cancelled.
    virtual QString ChooseSaveFile(const QString& title, const QString& folder,
                                   const QString& filter, const QString& suffix, bool askOverwrite);
    // A file the user picks, starting in `start`; empty when cancelled.
    virtual QString ChooseFile(const QString& start);
};

std::shared_ptr<UserQuestions> MessageBoxQuestions();

// What the viewer needs to show a finished download.
struct DownloadHandOver {
    QString caption;  // "Downloaded in %d s)"
    QString dateTimeFormat;
    QString dataFolder;
    QString dataFile;
    LoggerKind kind = LoggerKind::dUnknown;
    QString serial;
    QString decimalSeparator;
    bool autoSaveGraph = false;
    bool average = false;
    bool saveAverages = false;
    int averageWindow = 0;
    // Where the averages go when saveAverages is on (the data store's next
    // free "avg" name).
    QString averagesFile;
    // The configuration's "BetaFeatures": the viewer offers its Calibration tab.
    bool calibrationTab = true;
    // Modal when the worker waits while the viewer is open.
    bool modal = false;
};

// What "Show data" opens: the files of a folder.
struct FolderView {
    QString dateTimeFormat;
    QString dataFolder;
    bool calibPlus = false;
    bool calibrationTab = true;  // as in DownloadHandOver
};

// The data viewer as the main window uses it.
class DataViewer {
  public:
    virtual ~DataViewer() = default;
    // False until the viewer window exists: "Show data" and the hand-over
    // after a download then say so instead.
    virtual bool Available() const = 0;
    // A download begins: the viewer's table and running average start over.
    // With `statistics` the viewer shows averages of `slicesPerDay` slices a
    // day and collects them from every record.
    virtual void BeginDownload(bool statistics, int slicesPerDay) = 0;
    // A display copy of one downloaded record.
    virtual void AddRecord(const Measurement& record) = 0;
    virtual void EndDownload() = 0;
    virtual void ShowDownload(const DownloadHandOver& handOver) = 0;
    // Shows a folder's data files; returns the "calibration plus" choice the
    // user left it with.
    virtual bool ShowFolder(const FolderView& view) = 0;
    // Closes the viewer when it is open.
    virtual void Close() = 0;
};

// The viewer until its window exists: nothing to show.
std::shared_ptr<DataViewer> NoViewer();

// The update check and the adapter flashing as the main window starts them.
class UpdateActions {
  public:
    virtual ~UpdateActions() = default;
    // False while this build cannot check for updates: the start-up check
    // is then skipped with a memo line saying so.
    virtual bool Available() const = 0;
    // Looks for newer firmware (with the wizard: asks before each step);
    // true when it got what it looked for.
    virtual bool CheckForUpdates(bool wizard) = 0;
    // Flashes the adapter with the newest firmware the program has; returns
    // a line for the memo.
    virtual QString FlashAdapter() = 0;
};

// No update check and no flashing from the window yet.
std::shared_ptr<UpdateActions> NoUpdateActions();

}  // namespace vizmo
