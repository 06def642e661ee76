#include "views/diff/differences_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include "views/diff/differences_model.h"

namespace korvane::views {

namespace {

// Up to this many differences the window opens every entry.
constexpr std::size_t kOpenedDifferences = 500;

constexpr const char* kOptionTexts[diff::kNoiseKinds] = {nullptr,           "Ignore timestamps",     "Ignore CheckSum",
                                                         "Ignore overlay",  "Follow moved sections", "Ignore debug IDs",
                                                         "Ignore signature"};

}  // namespace

DifferencesWindow::DifferencesWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      model_(new DifferencesModel(this)),
      tree_(new QTreeView(this)),
      files_(new QLabel(this)),
      summary_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Differences"));
    setAttribute(Qt::WA_QuitOnClose, false);
    files_->setTextFormat(Qt::PlainText);
    files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setTextFormat(Qt::PlainText);
    tree_->setModel(model_);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (const diff::Difference* d = model_->difference(current); d && onDifferenceSelected)
            onDifferenceSelected(*d);
    });
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->header()->setStretchLastSection(true);
    tree_->header()->resizeSection(DifferencesModel::kStructure, 260);
    tree_->header()->resizeSection(DifferencesModel::kChange, 150);
    tree_->header()->resizeSection(DifferencesModel::kA, 170);
    tree_->header()->resizeSection(DifferencesModel::kB, 170);

    auto* options = new QHBoxLayout;
    for (std::size_t n = 1; n < diff::kNoiseKinds; ++n) {
        options_[n] = new QCheckBox(QString::fromLatin1(kOptionTexts[n]), this);
        options_[n]->setToolTip(QString::fromLatin1(diff::NoiseOption(static_cast<diff::Noise>(n)).data()));
        connect(options_[n], &QCheckBox::toggled, this, [this] {
            if (onOptionsChanged) onOptionsChanged();
        });
        options->addWidget(options_[n]);
    }
    options->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files_);
    layout->addLayout(options);
    layout->addWidget(tree_, 1);
    layout->addWidget(summary_);
    resize(900, 520);
}

QCheckBox* DifferencesWindow::option(diff::Noise noise) const { return options_[static_cast<std::size_t>(noise)]; }

diff::Options DifferencesWindow::options() const {
    diff::Options o;
    o.ignoreTimestamps = option(diff::Noise::Timestamps)->isChecked();
    o.ignoreCheckSum = option(diff::Noise::CheckSum)->isChecked();
    o.ignoreOverlay = option(diff::Noise::Overlay)->isChecked();
    o.followMoves = option(diff::Noise::FollowMoves)->isChecked();
    o.ignoreDebugIds = option(diff::Noise::DebugIds)->isChecked();
    o.ignoreSignature = option(diff::Noise::Signature)->isChecked();
    return o;
}

void DifferencesWindow::showResult(diff::Result result, const std::string& a, const std::string& b) {
    files_->setText(QStringLiteral("A: ") + QString::fromLocal8Bit(a.c_str()) + QStringLiteral("\nB: ") +
                    QString::fromLocal8Bit(b.c_str()));
    QString summary;
    if (result.same()) summary = QStringLiteral("No differences.");
    else summary = QStringLiteral("%1 differences").arg(result.differences.size());
    std::size_t hidden = 0;
    for (const std::size_t h : result.hidden) hidden += h;
    if (hidden) summary += QStringLiteral(", %1 hidden").arg(hidden);
    summary +=
        QStringLiteral("; %1 differing bytes, each claimed by one structure or region.").arg(result.differingBytes);
    summary_->setText(summary);
    const bool few = result.differences.size() <= kOpenedDifferences;
    model_->setResult(std::move(result));
    // The groups open, the claims closed; entries open while they are few: a
    // table of a million changes opens only where asked.
    for (int g = 0; g < model_->rowCount(); ++g) {
        const QModelIndex group = model_->index(g, 0);
        if (model_->isClaims(group)) continue;
        tree_->expand(group);
        if (few)
            for (int e = 0; e < model_->rowCount(group); ++e) tree_->expand(model_->index(e, 0, group));
    }
    if (!isVisible()) show();
    raise();
    activateWindow();
}

void DifferencesWindow::clear() {
    model_->clear();
    files_->clear();
    summary_->clear();
    hide();
}

void DifferencesWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (onClosed) onClosed();
}

}  // namespace korvane::views
