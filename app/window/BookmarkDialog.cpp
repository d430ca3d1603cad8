/*
 * Builds the bookmark dialog: a set-clock box, a change-mode box beside the mode list, and Save
 * and Cancel, which accept or reject the dialog. The list stays disabled with nothing selected
 * until the mode box is ticked. SetMeteo stores an index that ShowStoredMode selects once the box
 * is ticked, and Meteo reads the selection back, or -1 when the box is unticked.
 */
#include "app/window/BookmarkDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/OptionsTab.h"

namespace vizmo {

BookmarkDialog::BookmarkDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("bookmarkDialog");
    setWindowTitle("The selected parameters  will be set together with bookmark");
    auto* layout = new QVBoxLayout(this);
    setTime_ = new QCheckBox("Set system time");
    setTime_->setObjectName("bookmarkSetTime");
    layout->addWidget(setTime_);
    auto* modeRow = new QHBoxLayout;
    changeMode_ = new QCheckBox("&Change mode to");
    changeMode_->setObjectName("bookmarkChangeMode");
    changeMode_->setToolTip("CTRL+C");
    modes_ = new QComboBox;
    modes_->setObjectName("bookmarkModeList");
    modes_->addItems(OptionsTab::ModeEntries());
    modes_->setEnabled(false);
    // No entry is selected at first, so nothing looks chosen while the box is unticked.
    modes_->setCurrentIndex(-1);
    modeRow->addWidget(changeMode_);
    modeRow->addWidget(modes_, 1);
    layout->addLayout(modeRow);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("Save");
    save_->setObjectName("bookmarkSave");
    save_->setDefault(true);
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("bookmarkCancel");
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // QCheckBox::clicked comes only from the user, not from setChecked, which is why SetMeteo
    // calls ShowStoredMode itself.
    connect(changeMode_, &QCheckBox::clicked, this, &BookmarkDialog::ShowStoredMode);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void BookmarkDialog::ShowStoredMode(bool ticked) {
    modes_->setEnabled(ticked);
    // Ticking the box with no stored index selects the first entry.
    if (ticked) modes_->setCurrentIndex(stored_ >= 0 ? stored_ : 0);
}

int BookmarkDialog::Meteo() const {
    return changeMode_->isChecked() ? modes_->currentIndex() : -1;
}

void BookmarkDialog::SetMeteo(int index) {
    // An index past the list's end means "leave the mode alone": with three entries, SetMeteo(5)
    // stores -1 and unticks the box.
    stored_ = index < modes_->count() ? index : -1;
    changeMode_->setChecked(stored_ >= 0);
    if (stored_ >= 0) {
        ShowStoredMode(true);
    } else {
        modes_->setCurrentIndex(-1);
        modes_->setEnabled(false);
    }
}

bool BookmarkDialog::SetupTime() const {
    return setTime_->isChecked();
}

void BookmarkDialog::SetSetupTime(bool value) {
    setTime_->setChecked(value);
}

}  // namespace vizmo
