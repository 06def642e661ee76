#pragma once
// Real modal file dialogs and message boxes, owned by the main window so that
// nothing can close the image behind a dialog's back.

#include <QPointer>
#include <QWidget>

#include "platform/dialogs.h"

namespace korvane::platform {

inline constexpr char kDefaultCaption[] = "Error";

class QtUserDialogs : public UserDialogs {
public:
    void setOwner(QWidget* owner) { owner_ = owner; }
    std::optional<FileDialogResult> runFileDialog(const FileDialogRequest& request) override;
    void messageBox(const std::string& text, const std::string& caption, const std::string& detail = {}) override;
    bool question(const std::string& text, const std::string& detail, const std::string& yes,
                  const std::string& no) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace korvane::platform
