#pragma once
// The image a comparison opened beside the first (B): a window laid out as
// the main window, its file's name and size above the same pages, each
// filled from B's model and read-only like the first's. No menu and no
// converter: the commands stay the main window's. Its pages are made from
// the page list as the main window's are, each when first shown. Closing it
// ends the comparison.

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "app/open_controller.h"
#include "app/shell_state.h"
#include "image/loaded_image.h"
#include "model/image.h"
#include "platform/dialogs.h"
#include "platform/ui/class_cursor.h"
#include "platform/ui/template_window.h"
#include "views/imports/import_view_state.h"

namespace korvane::views {
class SectionHeadersPage;
}

namespace korvane::app {

class ComparedWindow : public QWidget {
    Q_OBJECT
public:
    ComparedWindow(QWidget* owner, const std::string& path, const LoadedImage& image, const model::Image& model,
                   platform::UserDialogs& dialogs, platform::DialogClassCursor& classCursor);

    ~ComparedWindow() override;

    // Fills every page made from the model, and those made later as they are;
    // throws std::bad_alloc when memory runs out.
    void fill();
    // Stops what the pages read from B's bytes between events and empties
    // every page: done before the image is let go, as nothing may read it after.
    void clear();
    // Shows the page keyed `key` (a dump part's name), as a click on its tab does.
    void showPage(std::string_view key);
    // The page keyed `key`, made now if it is not yet, or none.
    QWidget* page(std::string_view key) const;
    QWidget* visiblePage() const { return pages_[static_cast<std::size_t>(visible_)]; }
    // The pages, in tab order, each made when first asked for.
    const PageWindows& pages() const { return pages_; }
    views::SectionHeadersPage* sectionPage() const;
    platform::TemplateWindow* client() const { return client_; }

    // The user closed the window.
    std::function<void()> onClosed;
    // Memory ran out filling a page made after the fill; told once the event is done.
    std::function<void()> onOutOfMemory;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void switchPage(int index);
    QWidget* makePage(std::size_t index);
    void pageMade(std::size_t index);

    platform::TemplateWindow* client_;
    const LoadedImage& image_;
    const model::Image& model_;
    platform::UserDialogs& dialogs_;
    platform::DialogClassCursor& classCursor_;
    PageWindows pages_;
    PageList steps_;
    bool filled_ = false;
    int visible_ = 0;
    views::ImportViewState importView_;
};

}  // namespace korvane::app
