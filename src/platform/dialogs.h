#pragma once
// The modal dialogs Korvane asks the user through: the open and save file
// dialogs and message boxes. The Qt implementation shows real dialogs; tests
// use a scripted one.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::platform {

struct FileDialogRequest {
    bool save = false;
    bool fileMustExist = false;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
    int filterIndex = 1;                                       // 1-based, preselected
    std::string initialPath;
};

struct FileDialogResult {
    std::string path;
    int filterIndex = 1;  // 1-based, the filter chosen
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // No value when the user cancelled or the dialog failed.
    virtual std::optional<FileDialogResult> runFileDialog(const FileDialogRequest& request) = 0;
    // One OK button; an empty caption means the default one. A `detail`
    // goes on a line of its own beneath the text: the reason, where it is known.
    virtual void messageBox(const std::string& text, const std::string& caption, const std::string& detail = {}) = 0;
    // The text, the detail beneath it, and two buttons; true when the user
    // chose `yes`, false for `no` or a box closed otherwise. The default caption.
    virtual bool question(const std::string& text, const std::string& detail, const std::string& yes,
                          const std::string& no) = 0;
};

}  // namespace korvane::platform
