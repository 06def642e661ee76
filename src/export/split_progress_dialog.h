#pragma once
// The progress dialog of a long split: shown once the split has run for half a
// second, counting the files done of all, with Cancel. While it is up the
// split lets the event loop run between files (and between pieces of a large
// one), so the windows keep painting;
// it is application-modal, so nothing the user does can close the image
// behind the split's back. A long dump shows it too, counting megabytes.

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <cstdint>
#include <functional>

#include "export/section_export.h"

class QWidget;

namespace korvane::exporting {

inline constexpr int kSplitProgressAfterMs = 500;
// Once it shows, the windows are given a turn of the event loop this often.
inline constexpr int kSplitProgressTurnMs = 10;
inline constexpr char kSplitProgressTitle[] = "Split file in sections";
inline constexpr char kDumpProgressTitle[] = "Dump Section";

class SplitProgressDialog : public ExportProgress {
public:
    // Milliseconds since the export started.
    using Clock = std::function<std::int64_t()>;

    explicit SplitProgressDialog(QWidget* owner);
    ~SplitProgressDialog() override;

    // Replaces the export's own timer (tests make time pass as they need).
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The dialog while an export shows it, else null.
    QProgressDialog* dialog() const { return dialog_; }

    void start(Counting counting, std::uint32_t total) override;
    bool advance(std::uint32_t done) override;
    bool advanceWithin(std::uint32_t done, std::uint32_t size) override;
    void finish() override;

private:
    void show();
    // Shows `label` and `value` and lets the event loop run, when it is time;
    // false once the user cancelled.
    bool turn(const QString& label, std::uint32_t value);
    // What the bar and the label count: files, or megabytes (with `roundUp`,
    // a part of one counts as one).
    std::uint32_t units(std::uint32_t count, bool roundUp) const;

    QWidget* owner_;
    Clock clock_;
    QElapsedTimer timer_;
    Counting counting_ = Counting::Files;
    std::uint32_t total_ = 0;
    std::uint32_t done_ = 0;  // as last told by advance
    std::int64_t lastTurn_ = 0;
    QPointer<QProgressDialog> dialog_;
};

}  // namespace korvane::exporting
