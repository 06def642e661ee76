#include "export/split_progress_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <algorithm>

namespace korvane::exporting {

SplitProgressDialog::SplitProgressDialog(QWidget* owner) : owner_(owner) {}

SplitProgressDialog::~SplitProgressDialog() { finish(); }

void SplitProgressDialog::start(Counting counting, std::uint32_t total) {
    finish();
    counting_ = counting;
    total_ = total;
    done_ = 0;
    timer_.start();
}

std::uint32_t SplitProgressDialog::units(std::uint32_t count, bool roundUp) const {
    if (counting_ == Counting::Files) return count;
    return (count >> 20) + (roundUp && (count & 0xFFFFF) != 0);
}

bool SplitProgressDialog::advance(std::uint32_t done) {
    done_ = done;
    const QString label =
        counting_ == Counting::Files ? QStringLiteral("%1 of %2 files done") : QStringLiteral("%1 of %2 MiB written");
    return turn(label.arg(units(done, false)).arg(units(total_, true)), units(done, false));
}

bool SplitProgressDialog::advanceWithin(std::uint32_t done, std::uint32_t size) {
    const QString label = QStringLiteral("%1 of %2 files done\n%3 of %4 MiB of the next written")
                              .arg(units(done_, false))
                              .arg(units(total_, true))
                              .arg(done >> 20)
                              .arg((size >> 20) + ((size & 0xFFFFF) != 0));
    return turn(label, units(done_, false));
}

bool SplitProgressDialog::turn(const QString& label, std::uint32_t value) {
    const std::int64_t now = clock_ ? clock_() : timer_.elapsed();
    if (!dialog_) {
        // Until the dialog is up the event loop is not run: a click could reach
        // the menu and close the image mid-export.
        if (now < kSplitProgressAfterMs) return true;
        show();
    } else if (now - lastTurn_ < kSplitProgressTurnMs) {
        // Turning the event loop after every small file would cost more than the files.
        return true;
    }
    lastTurn_ = now;
    dialog_->setLabelText(label);
    dialog_->setValue(static_cast<int>(std::min<std::uint32_t>(value, INT32_MAX)));
    QApplication::processEvents();
    return dialog_ && !dialog_->wasCanceled();
}

void SplitProgressDialog::show() {
    auto* d = new QProgressDialog(owner_);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setWindowTitle(QString::fromLatin1(counting_ == Counting::Files ? kSplitProgressTitle : kDumpProgressTitle));
    d->setWindowModality(Qt::ApplicationModal);
    d->setAutoReset(false);
    d->setAutoClose(false);
    d->setMinimumDuration(0);
    d->setRange(0, static_cast<int>(std::min<std::uint32_t>(units(total_, true), INT32_MAX)));
    d->show();
    dialog_ = d;
}

void SplitProgressDialog::finish() {
    delete dialog_.data();
    dialog_ = nullptr;
}

}  // namespace korvane::exporting
