#pragma once
// The "Differences" window: the differences of the open image (A) and the
// image it is compared with (B) as a tree by structure, both values side by
// side, with the noise options korvane-dump diff has. A window of its own,
// resizable, made once and kept, so it keeps its size from one comparison
// to the next; closing it ends the comparison.

#include <QWidget>

#include <functional>

#include "diff/diff.h"

class QCheckBox;
class QLabel;
class QTreeView;

namespace korvane::views {

class DifferencesModel;

class DifferencesWindow : public QWidget {
    Q_OBJECT
public:
    explicit DifferencesWindow(QWidget* owner);

    // Shows the differences of `a` and `b` (the paths as given).
    void showResult(diff::Result result, const std::string& a, const std::string& b);
    // Empties the tree and hides the window.
    void clear();

    diff::Options options() const;
    DifferencesModel* model() const { return model_; }
    QTreeView* tree() const { return tree_; }
    QCheckBox* option(diff::Noise noise) const;

    // The user changed an option: the comparison is made again with options().
    std::function<void()> onOptionsChanged;
    // The user closed the window.
    std::function<void()> onClosed;
    // The user made a difference's row the current one.
    std::function<void(const diff::Difference&)> onDifferenceSelected;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DifferencesModel* model_;
    QTreeView* tree_;
    QLabel* files_;
    QLabel* summary_;
    QCheckBox* options_[diff::kNoiseKinds] = {};
};

}  // namespace korvane::views
