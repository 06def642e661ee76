#pragma once
// The viewer's pages, in tab order, each one record: the korvane-dump part
// that prints what it shows (its --only name), its tab's title, how it is
// made, and its steps in an open and a close at their places among the
// others'. The main window and the compared image's window both loop over
// this list; a new page is one new folder under views/ and one line here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class QLineEdit;
class QWidget;

namespace korvane {
class PageList;
struct LoadedImage;
namespace model {
class Image;
}
namespace platform {
class DialogClassCursor;
class UserDialogs;
}  // namespace platform
namespace views {
struct ImportViewState;
}
}  // namespace korvane

namespace korvane::app {

// What the window that makes a page gives it. The hooks are the main
// window's: the compared image's window leaves those that would act on the
// first image (the converter, the exports) empty, and its pages stay
// read-only there.
struct PageContext {
    QWidget* tabs;  // the tab control, the page's parent
    const LoadedImage& image;
    const model::Image& model;
    platform::UserDialogs& dialogs;
    platform::DialogClassCursor& classCursor;
    views::ImportViewState& importView;

    // Shows the page keyed `key` of this window, as a click on its tab does.
    std::function<void(std::string_view key)> showPage{};
    // Selects section `section` on this window's Section Headers page and shows it.
    std::function<void(std::uint32_t section)> showSection{};
    // Saves `size` bytes of the file from `offset` as Dump Section does.
    std::function<void(std::uint32_t offset, std::uint32_t size)> saveRange{};
    std::function<void(int section)> dumpSection{};
    std::function<void()> split{};
    // An RVA field lost its focus: the converter turns it into an offset.
    std::function<void(int id, QLineEdit* edit)> convertField{};
    // The page's RVA fields, handed to the converter (any may be null).
    std::function<void(QLineEdit* entryPoint, QLineEdit* originalFirstThunk, QLineEdit* name, QLineEdit* firstThunk)>
        subclassRvaFields{};
    // Memory ran out for part of what a page shows; the image stays open.
    std::function<void()> outOfMemory{};
    // Something read the image: its file may have changed meanwhile.
    std::function<void()> afterRead{};
};

struct PageRecord {
    std::string_view key;    // the dump part it matches
    std::string_view title;  // the tab's caption
    // Makes the page as a child of ctx.tabs, wired to the hooks the context has.
    QWidget* (*make)(const PageContext& ctx);
    // Adds the page's fill, clear and stop steps, each at its order (fill_order,
    // clear_order), to the page list of the window that made it.
    void (*addSteps)(QWidget* page, PageList& steps);
};

std::span<const PageRecord> Pages();

// Makes the page of tab `index` from its record, adds its steps to `steps`
// under that number, and leaves it hidden, known to the class cursor.
QWidget* MakePage(std::size_t index, const PageContext& ctx, PageList& steps);

}  // namespace korvane::app
