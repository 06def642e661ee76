#include "platform/ui/qt_startup.h"

#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <vector>

namespace korvane::platform {

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

// The message handler is a plain function, so what it holds lives here, and
// only while the application object is being built.
std::mutex heldMutex;
std::vector<HeldMessage>* held = nullptr;

std::string Printable(const char* value) {
    std::string out;
    for (const char* p = value; *p; ++p) out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    return out;
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt would abort right after this; nothing is built yet that needs tearing down.
        const std::string line = UnreachableDisplayLine() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(0);
    }
    const std::lock_guard lock(heldMutex);
    if (!held) return;
    held->push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                     context.category ? context.category : "", context.line, text});
}

}  // namespace

std::string UnreachableDisplayLine() {
    std::string names;
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        names += names.empty() ? " (" : ", ";
        names += std::string(variable) + "=\"" + Printable(value) + "\"";
    }
    if (!names.empty()) names += ")";
    return "korvane: cannot connect to the graphical display" + names +
           "; start it from a desktop session, or under Xvfb: xvfb-run -a korvane";
}

std::unique_ptr<QApplication> StartGuiOrExit(int& argc, char** argv) {
    // One heap for every thread: each further arena glibc would make for Qt's
    // threads reserves 64 MiB of the address space, which under a limit on it
    // leaves the window too little to paint in. Korvane's work is on one thread.
    mallopt(M_ARENA_MAX, 1);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        held = &messages;
    }
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    {
        const std::lock_guard lock(heldMutex);
        held = nullptr;
    }
    // Korvane keeps no settings, and Qt's file dialog would keep its history
    // and last folder in the user's configuration: give it nowhere to read or
    // write them.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    for (const HeldMessage& m : messages) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(), m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    KeepPaintThreadsOrExit();
    return app;
}

void KeepPaintThreadsOrExit() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    pool->setExpiryTimeout(-1);
    // Spans and scan lines: far below the 8 MiB a thread gets by default,
    // which is what runs out first under a limit on the address space.
    pool->setStackSize(1u << 20);
    pool->setMaxThreadCount(threads);
    // Each task waits for all the others to start, so each has a thread of its own.
    const auto started = std::make_shared<QSemaphore>();
    const auto done = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, done] {
            started->release();
            done->acquire();
        });
    // At once when the threads start; the wait runs out only when one could not.
    const bool all = started->tryAcquire(threads, 5000);
    done->release(threads);
    if (all) return;
    std::fputs("korvane: not enough memory to start: the threads it paints with cannot be made.\n", stderr);
    std::fflush(stderr);
    // The pool would wait for the thread that never started, at exit too.
    std::_Exit(1);
}

}  // namespace korvane::platform
