#pragma once
// Dialogs that answer from a script and remember what they were asked.

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace korvane::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    // The line beneath the text. Boxes compare by text and caption alone; a
    // test of what a box said beneath asks for the detail itself.
    std::string detail = {};
    bool operator==(const ShownMessage& other) const { return text == other.text && caption == other.caption; }
};

inline void PrintTo(const ShownMessage& m, std::ostream* os) {
    *os << '"' << m.text << '"';
    if (!m.caption.empty()) *os << " (" << m.caption << ')';
    if (!m.detail.empty()) *os << " [" << m.detail << ']';
}

class ScriptedDialogs : public platform::UserDialogs {
public:
    // The next file dialog returns this path with this filter (1-based).
    void choose(const std::string& path, int filterIndex = 1) {
        answers_.push_back(platform::FileDialogResult{path, filterIndex});
    }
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
    void messageBox(const std::string& text, const std::string& caption, const std::string& detail = {}) override {
        messages.push_back({text, caption, detail});
        if (onMessage) onMessage(text);
    }
    // The next question is answered so; unscripted ones get `yes`.
    void answer(bool yes) { questionAnswers_.push_back(yes); }
    // Recorded as a box with the default caption, and in `questions`.
    bool question(const std::string& text, const std::string& detail, const std::string& yes,
                  const std::string& no) override {
        messages.push_back({text, "", detail});
        questions.push_back({detail, yes, no});
        if (onMessage) onMessage(text);
        if (questionAnswers_.empty()) return true;
        const bool a = questionAnswers_.front();
        questionAnswers_.pop_front();
        return a;
    }

    struct Question {
        std::string detail, yes, no;
    };
    std::vector<platform::FileDialogRequest> requests;
    std::vector<ShownMessage> messages;
    std::vector<Question> questions;
    // Runs while a message box would be up (to look at the state behind it).
    std::function<void(const std::string&)> onMessage;
    // Runs while a file dialog would be up.
    std::function<void()> onFileDialog;

private:
    std::deque<std::optional<platform::FileDialogResult>> answers_;
    std::deque<bool> questionAnswers_;
};

}  // namespace korvane::test
