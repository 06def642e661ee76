#pragma once
// The main window: menu 102 above the controls of the main template. It cannot
// be resized; Enter and Escape do nothing in it.

#include <QWidget>

#include "platform/ui/template_window.h"

class QMenuBar;

namespace korvane::app {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();

    platform::TemplateWindow* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }

signals:
    void command(int id);   // menu commands 40001-40005
    void closeRequested();  // title bar close, Alt+F4, system menu

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenuBar* menuBar_;
    platform::TemplateWindow* client_;
};

}  // namespace korvane::app
