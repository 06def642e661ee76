#pragma once
// The image a comparison opened beside the first (B): a window laid out as
// the main window, its file's name and size above the same pages, each
// filled from B's model and read-only like the first's. No menu and no
// converter: the commands stay the main window's. Closing it ends the
// comparison.

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

    // Fills every page from the model; throws std::bad_alloc when memory runs out.
    void fill();
    // Empties every page: done before the image is let go, as nothing may read it after.
    void clear();
    // Shows the page keyed `key` (a dump part's name), as a click on its tab does.
    void showPage(std::string_view key);
    QWidget* page(std::string_view key) const;
    QWidget* visiblePage() const { return pages_[static_cast<std::size_t>(visible_)]; }
    views::SectionHeadersPage* sectionPage() const;
    platform::TemplateWindow* client() const { return client_; }

    // The user closed the window.
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void switchPage(int index);

    platform::TemplateWindow* client_;
    std::vector<std::string_view> keys_;
    std::vector<QWidget*> pages_;
    std::vector<std::function<void()>> fills_, clears_;
    int visible_ = 0;
    views::ImportViewState importView_;
};

}  // namespace korvane::app
