#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

class QWidget;

namespace korvane::platform {
class TabControl;
}

namespace korvane::app {

class MainWindow;

// The page of each tab, in tab order. A page is made when its tab is first
// shown or when anything first asks for it here; until then it costs nothing.
class PageWindows {
public:
    using Make = std::function<QWidget*(std::size_t index)>;
    using Made = std::function<void(std::size_t index)>;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QWidget*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QWidget*;

        Iterator() = default;
        Iterator(const PageWindows* pages, std::size_t index) : pages_(pages), index_(index) {}
        QWidget* operator*() const { return (*pages_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++index_;
            return was;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const PageWindows* pages_ = nullptr;
        std::size_t index_ = 0;
    };

    // `count` tabs, whose pages `make` makes, each once; `made` runs after,
    // once the page is here for whatever it asks.
    void reset(std::size_t count, Make make, Made made) {
        made_.assign(count, nullptr);
        make_ = std::move(make);
        onMade_ = std::move(made);
    }
    std::size_t size() const { return made_.size(); }
    bool empty() const { return made_.empty(); }
    // The page of tab `index`, made now if it is not yet.
    QWidget* operator[](std::size_t index) const {
        if (!made_[index]) {
            made_[index] = make_(index);
            if (onMade_) onMade_(index);
        }
        return made_[index];
    }
    QWidget* front() const { return (*this)[0]; }
    // The page of tab `index` if it is made, else null; makes nothing.
    QWidget* made(std::size_t index) const { return made_[index]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, made_.size()}; }

private:
    mutable std::vector<QWidget*> made_;
    Make make_;
    Made onMade_;
};

struct ShellState {
    MainWindow* mainWindow = nullptr;
    platform::TabControl* tabControl = nullptr;
    PageWindows pageWindows;  // in tab order: PE Info, Section Headers, Import Table, Export Table, ...
    int visiblePage = 0;      // always the selected tab
};

}  // namespace korvane::app
