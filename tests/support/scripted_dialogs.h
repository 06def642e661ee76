#pragma once
// Dialogs that answer from a script and remember what they were asked.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace korvane::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    bool operator==(const ShownMessage&) const = default;
};

class ScriptedDialogs : public platform::UserDialogs {
public:
    // The next file dialog returns this path with this filter (1-based).
    void choose(const std::string& path, int filterIndex = 1) { answers_.push_back(platform::FileDialogResult{path, filterIndex}); }
    // The next file dialog is cancelled.
    void cancel() { answers_.push_back(std::nullopt); }

    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        if (onFileDialog) onFileDialog();
        if (answers_.empty()) return std::nullopt;
        auto a = answers_.front();
        answers_.pop_front();
        return a;
    }
    void messageBox(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
        if (onMessage) onMessage(text);
    }

    std::vector<platform::FileDialogRequest> requests;
    std::vector<ShownMessage> messages;
    // Runs while a message box would be up (to look at the state behind it).
    std::function<void(const std::string&)> onMessage;
    // Runs while a file dialog would be up.
    std::function<void()> onFileDialog;

private:
    std::deque<std::optional<platform::FileDialogResult>> answers_;
};

}  // namespace korvane::test
