#pragma once
// The "Layout" page: where the image's parts lie in the file and in memory,
// the sections shaded by their entropy, drawn in the page's area; the same
// picture in a resizable window of its own, and saved as PNG or SVG.
//
// The entropy is counted from the mapping in slices between events, from
// the first time a picture is shown after an open: the bands are drawn at
// once and shaded as their counts come in. No thread reads the mapping, so
// the close, which releases the mapping before it clears the pages, cannot
// pull it from under a reader.

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/image.h"
#include "model/layout/entropy.h"
#include "model/layout/layout.h"
#include "platform/dialogs.h"
#include "platform/ui/template_window.h"

class QLabel;
class QPushButton;

namespace korvane::platform {
class DialogClassCursor;
}

namespace korvane::views {

class LayoutPicture;

class LayoutPage : public platform::TemplateWindow {
    Q_OBJECT
public:
    LayoutPage(QWidget* tabControl, const model::Image& image, platform::UserDialogs& dialogs,
               platform::DialogClassCursor& classCursor);
    ~LayoutPage() override;

    void fill();
    void clear();

    LayoutPicture* picture() const { return picture_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* windowButton() const { return openWindow_; }
    QLabel* status() const { return status_; }
    // The resizable window and its picture (made hidden with the page).
    QWidget* pictureWindow() const { return window_; }
    LayoutPicture* windowPicture() const { return windowPicture_; }
    void openWindow();

    // "Save picture...": asks for a name, writes the picture `from` shows (its
    // zoom, at a comfortable size) as PNG, or SVG for a name ending ".svg"
    // or the SVG filter chosen.
    void savePicture(const LayoutPicture* from);

    const model::layout::Layout& layoutValues() const { return layout_; }
    bool entropyCounted() const { return complete_; }
    // Once counted; empty before.
    const model::layout::Entropies& entropyValues() const { return entropies_; }
    // Counts what is left at once, without waiting for the event loop.
    void finishCounting();

    // A click on a section's band, and on a data directory's mark: the
    // section's index in the table, and the key of the page that shows the
    // directory (only for those a page shows).
    std::function<void(std::uint32_t section)> onShowSection;
    std::function<void(std::string_view pageKey)> onShowPage;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startCounting();
    void countSlice();
    void showEntropies();
    void showStatus();
    void directoryClicked(std::uint32_t directory);

    const model::Image& image_;
    platform::UserDialogs& dialogs_;
    model::layout::Layout layout_;
    std::unique_ptr<model::layout::EntropyScan> scan_;
    model::layout::Entropies entropies_;
    bool complete_ = false;
    QTimer countTimer_;
    QElapsedTimer sinceShown_;

    LayoutPicture* picture_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* openWindow_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* window_ = nullptr;
    LayoutPicture* windowPicture_ = nullptr;
    QPushButton* windowSave_ = nullptr;
    bool windowPlaced_ = false;

    // The save dialog's last name and filter, for the next picture.
    std::string lastPath_;
    int filterIndex_ = 1;
};

}  // namespace korvane::views
