/*
 * Supplies the message-box bodies of UserQuestions' overridable methods and three factories of the
 * window's seams. MessageBoxQuestions adds the Yes/No warning and the information note. NoViewer
 * reports itself unavailable and ignores every download call. NoUpdateActions reports itself
 * unavailable and answers a flash with a memo line pointing to the command-line tool. Every dialog
 * is parented to QApplication::activeWindow().
 */
#include "app/window/WindowSeams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace vizmo {

namespace {

class MessageBoxes final : public UserQuestions {
  public:
    bool AskYesNo(const QString& title, const QString& text) override {
        return QMessageBox::warning(QApplication::activeWindow(), title, text,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void Tell(const QString& text) override {
        QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(),
                                 text);
    }
};

class Unavailable final : public DataViewer {
  public:
    bool Available() const override { return false; }
    void BeginDownload(bool, int) override {}
    void AddRecord(const Measurement&) override {}
    void EndDownload() override {}
    void ShowDownload(const DownloadHandOver&) override {}
    // Returns the calibPlus it was given, so the caller's choice comes back unchanged.
    bool ShowFolder(const FolderView& view) override { return view.calibPlus; }
    void Close() override {}
};

class NoUpdates final : public UpdateActions {
  public:
    bool Available() const override { return false; }
    // Nothing was checked, so it reports false.
    bool CheckForUpdates(bool) override { return false; }
    QString FlashAdapter() override {
        return "Flashing the adapter from the window is not available in this build; "
               "use \"vizmo-cli firmware flash-adapter\"";
    }
};

}  // namespace

bool UserQuestions::AskOkCancel(const QString& title, const QString& text) {
    return QMessageBox::information(QApplication::activeWindow(), title, text,
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool UserQuestions::RunDialog(QDialog& dialog) {
    // Rejecting the dialog or closing it gives false.
    return dialog.exec() == QDialog::Accepted;
}

QString UserQuestions::ChooseFolder(const QString& start) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString(), start);
}

void UserQuestions::Announce(const QString& title, const QString& text) {
    // A question icon with OK as its only button; which button closed it is not used.
    QMessageBox::question(QApplication::activeWindow(), title, text,
                          QMessageBox::StandardButtons(QMessageBox::Ok));
}

QString UserQuestions::ChooseSaveFile(const QString& title, const QString& folder,
                                      const QString& filter, const QString& suffix,
                                      bool askOverwrite) {
    QFileDialog dialog(QApplication::activeWindow(), title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    // Without this flag, Qt's save dialog asks before an existing file is chosen.
    if (!askOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelling, or a dialog that returns no file, gives an empty QString.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString UserQuestions::ChooseFile(const QString& start) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), start);
}

// Each call makes a new instance held by a shared_ptr.
std::shared_ptr<UserQuestions> MessageBoxQuestions() {
    return std::make_shared<MessageBoxes>();
}

std::shared_ptr<DataViewer> NoViewer() {
    return std::make_shared<Unavailable>();
}

std::shared_ptr<UpdateActions> NoUpdateActions() {
    return std::make_shared<NoUpdates>();
}

}  // namespace vizmo
