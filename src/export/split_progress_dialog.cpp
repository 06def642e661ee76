#include "export/split_progress_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <algorithm>

namespace korvane::exporting {

SplitProgressDialog::SplitProgressDialog(QWidget* owner) : owner_(owner) {}

SplitProgressDialog::~SplitProgressDialog() { finish(); }

void SplitProgressDialog::start(std::uint32_t files) {
    finish();
    files_ = files;
    shownPercent_ = -1;
    timer_.start();
}

bool SplitProgressDialog::advance(std::uint32_t done) {
    // Until the dialog is up the event loop is not run: a click could reach
    // the menu and close the image mid-split.
    if (!dialog_) {
        if ((clock_ ? clock_() : timer_.elapsed()) < kSplitProgressAfterMs) return true;
        show();
    }
    // The label and bar change at most a hundred times, however many files.
    const int percent = files_ ? static_cast<int>(std::uint64_t{done} * 100 / files_) : 100;
    if (percent != shownPercent_ || done == files_) {
        shownPercent_ = percent;
        dialog_->setLabelText(QStringLiteral("%1 of %2 files done").arg(done).arg(files_));
        dialog_->setValue(static_cast<int>(std::min<std::uint32_t>(done, INT32_MAX)));
    }
    QApplication::processEvents();
    return dialog_ && !dialog_->wasCanceled();
}

void SplitProgressDialog::show() {
    auto* d = new QProgressDialog(owner_);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setWindowTitle(QString::fromLatin1(kSplitProgressTitle));
    d->setWindowModality(Qt::ApplicationModal);
    d->setAutoReset(false);
    d->setAutoClose(false);
    d->setMinimumDuration(0);
    d->setRange(0, static_cast<int>(std::min<std::uint32_t>(files_, INT32_MAX)));
    d->show();
    dialog_ = d;
}

void SplitProgressDialog::finish() {
    delete dialog_.data();
    dialog_ = nullptr;
}

}  // namespace korvane::exporting
