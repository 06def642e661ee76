#pragma once
// A fresh application with scripted dialogs for each widget test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <optional>

#include "app/application.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "support/pe_builder.h"
#include "support/scripted_dialogs.h"

namespace korvane::test {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<app::Application>(dialogs, [this](int code) { exitCode = code; });
        app->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        app.reset();
        QApplication::processEvents();
    }

    // Opens `bytes` as a file through File > Open.
    std::string openImage(const std::vector<std::uint8_t>& bytes, const std::string& name = "image.exe") {
        // Writing the open image from this process would break our own lease
        // and hang for the kernel's lease-break time.
        if (app->image.imageOpen && app->image.imagePath == dir.file(name))
            ADD_FAILURE() << name << " is the open image: give the new bytes a name of their own";
        const std::string path = dir.write(name, bytes);
        dialogs.choose(path);
        app->command(ids::kCmdOpen);
        return path;
    }

    QString mainText(int id) const { return app->client()->controlText(id); }

    // Selects an import tree item as a click would, with its parents opened first.
    void clickTreeItem(const QModelIndex& index) {
        QTreeView* tree = app->importViews().treeView;
        app->shell.tabControl->setCurrentIndex(2);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
        tree->scrollTo(index);
        QApplication::processEvents();
        // Where the item shows: a long one runs on beyond the tree's right edge.
        const QRect r = tree->visualRect(index).intersected(tree->viewport()->rect());
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(tree->currentIndex(), index);
    }

    // The platform's Copy key pressed in `w`.
    static void pressCopy(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // The menu a right-click at the middle of `view` opens, or none.
    static QMenu* rightClick(QAbstractItemView* view) {
        const QPoint at = view->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    std::optional<int> exitCode;
    std::unique_ptr<app::Application> app;
};

}  // namespace korvane::test
