/*
 * Builds and runs the firmware flash tab. Bind ties it to the configuration and to a worker that
 * may be null. The configuration's Atx list of remembered files fills the editable list, and
 * Ascii1 holds the last browsed file. Browsing or flashing remembers the file and refills the
 * list. A flash hands the resolved path to the worker and disables the button until FlashEnded.
 * FlashProgress turns the worker's numbers into the progress bar and the log lines.
 */
#include "app/window/FirmwareTab.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "app/Configuration.h"
#include "app/window/QtValues.h"
#include "app/window/WindowSeams.h"
#include "worker/FirmwareChecks.h"
#include "worker/Worker.h"

namespace vizmo {

FirmwareTab::FirmwareTab(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QGridLayout;
    files_ = new QComboBox;
    files_->setObjectName("firmwareFiles");
    files_->setEditable(true);
    files_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    browse_ = new QPushButton("...");
    browse_->setObjectName("browseFirmware");
    browse_->setFixedWidth(32);
    version_ = new QLabel;
    version_->setObjectName("firmwareHeader");
    flash_ = new QPushButton("Flash QLT");
    flash_->setObjectName("flashQltFile");
    row->addWidget(new QLabel("Firmware file:"), 0, 0);
    row->addWidget(files_, 0, 1);
    row->addWidget(browse_, 0, 2);
    row->addWidget(new QLabel("Version:"), 1, 0);
    row->addWidget(version_, 1, 1, 1, 2);
    row->addWidget(flash_, 2, 0);
    row->setColumnStretch(1, 1);
    layout->addLayout(row);
    log_ = new QTextEdit;
    log_->setObjectName("flashLog");
    log_->setReadOnly(true);
    layout->addWidget(log_, 1);
    progress_ = new QProgressBar;
    progress_->setObjectName("flashProgress");
    progress_->setTextVisible(false);
    progress_->setValue(0);
    layout->addWidget(progress_);

    // Any change of text, typed or picked, shows that file's header line.
    connect(files_, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { version_->setText(FirstLine(name)); });
    connect(browse_, &QPushButton::clicked, this, &FirmwareTab::OnBrowse);
    connect(flash_, &QPushButton::clicked, this, &FirmwareTab::OnFlash);
}

void FirmwareTab::Bind(Configuration& ini, Worker* worker,
                       std::shared_ptr<UserQuestions> questions) {
    ini_ = &ini;
    worker_ = worker;
    questions_ = std::move(questions);
    // An empty list is seeded with Ascii1, so there is always an entry to show.
    if (ini.Atx.empty()) ini.Atx.push_back(ini.Ascii1);
    Refill(Q(ini.Atx.front()));
}

void FirmwareTab::Refill(const QString& shown) {
    // Signals are blocked while the list is cleared and refilled, so the texts in between do not
    // trigger header reads. The header is set explicitly at the end.
    const QSignalBlocker quiet(files_);
    files_->clear();
    for (const std::string& file : ini_->Atx) files_->addItem(Q(file));
    files_->setCurrentText(shown);
    version_->setText(FirstLine(shown));
}

QString FirmwareTab::FirstLine(const QString& name) const {
    // Before Bind there is no program folder to resolve names against.
    if (ini_ == nullptr || name.isEmpty()) return {};
    const std::string file = ResolveFirmwareFile(name.toStdString(), ini_->ProgramFolder());
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // getline leaves the '\r' of a CRLF file at the end of the line, so it is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Q(line);
}

void FirmwareTab::OnBrowse() {
    if (ini_ == nullptr || !questions_) return;
    // The browse starts in the folder of the last chosen file, taken relative to the program
    // folder. If that folder does not exist, an empty folder is passed.
    const std::filesystem::path start = std::filesystem::path(ini_->ProgramFolder()) / ini_->Ascii1;
    std::error_code ec;
    const QString folder = std::filesystem::is_directory(start.parent_path(), ec)
                               ? Q(start.parent_path().string())
                               : QString();
    const QString chosen = questions_->ChooseFile(folder);
    if (chosen.isEmpty()) return;
    ini_->Ascii1 = chosen.toStdString();
    ini_->RememberFirmwareFile(ini_->Ascii1);
    Refill(chosen);
    // The choice is already held in memory, so a failed save is only logged here.
    try {
        ini_->SaveIni();
    } catch (const std::exception& e) {
        log_->append(Q(e.what()));
    }
}

void FirmwareTab::OnFlash() {
    const QString file = files_->currentText();
    // Requests made while a flash runs are ignored, so a second flash cannot start.
    if (ini_ == nullptr || file.isEmpty() || flashing_) return;
    ini_->RememberFirmwareFile(file.toStdString());
    Refill(file);
    // The header is kept for the log lines written when the flash starts and ends.
    flashedHeader_ = FirstLine(file);
    // With no worker, the file is still remembered, but nothing is flashed.
    if (worker_ == nullptr) {
        log_->append("No adapter link: nothing to flash");
        return;
    }
    flashing_ = true;
    flash_->setEnabled(false);
    worker_->RequestLoggerFlash(ResolveFirmwareFile(file.toStdString(), ini_->ProgramFolder()));
}

void FirmwareTab::FlashProgress(int value) {
    // Positions are clamped to the maximum. After a start report of -250, the maximum is 250, so a
    // position of 300 shows as 250.
    if (value >= 0) {
        progress_->setValue(std::min(value, progress_->maximum()));
    } else if (value == -1) {
        // -1 ends the flash: it logs FINISHED and the header in green, then resets the bar.
        log_->append("<b>FINISHED !!!</b>");
        log_->append("<span style=\"color:#008000\">" + flashedHeader_.toHtmlEscaped() + "</span>");
        progress_->setValue(0);
    } else {
        // Any other negative value starts a flash. Its magnitude becomes the bar's maximum, the
        // header is logged in red, and the log scrolls to its end.
        progress_->setValue(0);
        progress_->setMaximum(-value);
        log_->append("<span style=\"color:#ff0000\">" + flashedHeader_.toHtmlEscaped() + "</span>");
        log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    }
}

void FirmwareTab::FlashEnded(const QString& text) {
    flashing_ = false;
    flash_->setEnabled(true);
    // The ending text is escaped so it shows literally in the rich-text log.
    if (!text.isEmpty()) log_->append(text.toHtmlEscaped());
}

}  // namespace vizmo
