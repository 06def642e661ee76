#pragma once
// The viewer's pages, in tab order, each one record: the korvane-dump part
// that prints what it shows (its --only name), its tab's title, how it is
// made, and its steps in an open and a close at their places among the
// others'. The tabs, the open and the close all loop over this list; a new
// page is one new folder under views/ and one line here.

#include <span>
#include <string_view>

class QWidget;

namespace korvane {
class PageList;
}

namespace korvane::app {

class Application;

struct PageRecord {
    std::string_view key;    // the dump part it matches
    std::string_view title;  // the tab's caption
    // Makes the page as a child of the tab control and keeps it in the application.
    QWidget* (*make)(Application& app, QWidget* tabControl);
    // Adds its fill and clear steps, each at its order (fill_order, clear_order).
    void (*addSteps)(Application& app, PageList& steps);
};

std::span<const PageRecord> Pages();

}  // namespace korvane::app
