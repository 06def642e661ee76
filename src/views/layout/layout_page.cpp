#include "views/layout/layout_page.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "export/section_export.h"
#include "image/file_dialog_state.h"
#include "model/layout/layout_svg.h"
#include "platform/file/output_file.h"
#include "platform/ui/class_cursor.h"
#include "platform/ui/screen_fit.h"
#include "views/layout/layout_picture.h"

namespace korvane::views {

namespace lt = model::layout;

namespace {

// The page's parts in dialog units: the picture above a row of buttons.
constexpr int kButtonsTop = 115;
constexpr int kButtonHeight = 14;

// Each slice of counting gives the event loop back after this long.
constexpr qint64 kSliceMs = 8;
constexpr std::uint64_t kSliceBytes = std::uint64_t{1} << 20;
// The pictures are repainted with what is counted so far at most this often.
constexpr qint64 kRepaintMs = 100;

// A saved picture is at least this wide (in the picture's pixels), PNG at twice that.
constexpr double kSavedWidth = 1200;
constexpr qreal kPngScale = 2;

constexpr char kPngFilter[] = "PNG Image (*.png)";
constexpr char kSvgFilter[] = "SVG Image (*.svg)";

// The extension of the name at the end of `path`, lower-case; empty for none.
std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

QByteArray PngOf(const lt::Scene& scene, const QFont& font) {
    QImage image(static_cast<int>(std::ceil(scene.width * kPngScale)),
                 static_cast<int>(std::ceil(scene.height * kPngScale)), QImage::Format_RGB32);
    image.setDevicePixelRatio(kPngScale);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintScene(painter, scene, font);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

LayoutPage::LayoutPage(QWidget* tabControl, const model::Image& image, platform::UserDialogs& dialogs,
                       platform::DialogClassCursor& classCursor)
    : TemplateWindow(res::LayoutPageTemplate(), tabControl), image_(image), dialogs_(dialogs) {
    const platform::DialogBaseUnits& u = baseUnits();
    const res::DialogTemplate& t = res::LayoutPageTemplate();
    picture_ = new LayoutPicture(this);
    picture_->setGeometry(u.toPixelsX(3), u.toPixelsY(2), u.toPixelsX(t.width - 6), u.toPixelsY(kButtonsTop - 4));
    save_ = new QPushButton(QStringLiteral("Save picture..."), this);
    save_->setGeometry(u.toPixelsX(3), u.toPixelsY(kButtonsTop), u.toPixelsX(58), u.toPixelsY(kButtonHeight));
    openWindow_ = new QPushButton(QStringLiteral("Open in window"), this);
    openWindow_->setGeometry(u.toPixelsX(64), u.toPixelsY(kButtonsTop), u.toPixelsX(58), u.toPixelsY(kButtonHeight));
    status_ = new QLabel(this);
    status_->setGeometry(u.toPixelsX(126), u.toPixelsY(kButtonsTop), u.toPixelsX(t.width - 129),
                         u.toPixelsY(kButtonHeight));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The window of its own: made hidden, kept (with its size) until the end.
    window_ = new QWidget(this, Qt::Window);
    window_->setWindowTitle(QStringLiteral("Layout"));
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    classCursor.registerWindow(window_);
    auto* column = new QVBoxLayout(window_);
    windowPicture_ = new LayoutPicture(window_);
    column->addWidget(windowPicture_, 1);
    auto* row = new QHBoxLayout();
    windowSave_ = new QPushButton(QStringLiteral("Save picture..."), window_);
    row->addWidget(windowSave_);
    row->addStretch(1);
    column->addLayout(row);

    for (LayoutPicture* p : {picture_, windowPicture_}) {
        p->onSectionClicked = [this](std::uint32_t section) {
            if (onShowSection) onShowSection(section);
        };
        p->onDirectoryClicked = [this](std::uint32_t directory) { directoryClicked(directory); };
    }
    connect(save_, &QPushButton::clicked, this, [this] { savePicture(picture_); });
    connect(windowSave_, &QPushButton::clicked, this, [this] { savePicture(windowPicture_); });
    connect(openWindow_, &QPushButton::clicked, this, [this] { openWindow(); });
    countTimer_.setInterval(0);
    connect(&countTimer_, &QTimer::timeout, this, [this] { countSlice(); });
    clear();
}

LayoutPage::~LayoutPage() = default;

void LayoutPage::fill() {
    layout_ = lt::BuildLayout(image_);
    entropies_ = lt::Entropies();
    complete_ = false;
    scan_ = std::make_unique<lt::EntropyScan>(image_.bytes(), layout_);
    for (LayoutPicture* p : {picture_, windowPicture_}) {
        p->setSource(&layout_, &scan_->partial(), false);
        p->showWhole();
    }
    save_->setEnabled(true);
    windowSave_->setEnabled(true);
    showStatus();
    if (isVisible() || window_->isVisible()) startCounting();
}

void LayoutPage::clear() {
    countTimer_.stop();
    scan_.reset();
    for (LayoutPicture* p : {picture_, windowPicture_}) p->setSource(nullptr, nullptr, false);
    layout_ = lt::Layout();
    entropies_ = lt::Entropies();
    complete_ = false;
    save_->setEnabled(false);
    windowSave_->setEnabled(false);
    showStatus();
}

void LayoutPage::showEvent(QShowEvent* event) {
    TemplateWindow::showEvent(event);
    startCounting();
}

void LayoutPage::startCounting() {
    if (scan_ && !countTimer_.isActive()) {
        sinceShown_.start();
        countTimer_.start();
    }
}

void LayoutPage::countSlice() {
    if (!scan_) return countTimer_.stop();
    QElapsedTimer slice;
    slice.start();
    bool done = false;
    while (!(done = scan_->step(kSliceBytes)) && slice.elapsed() < kSliceMs) {
    }
    if (done) return showEntropies();
    if (sinceShown_.elapsed() >= kRepaintMs) {
        sinceShown_.restart();
        for (LayoutPicture* p : {picture_, windowPicture_}) p->setSource(&layout_, &scan_->partial(), false);
        showStatus();
    }
}

void LayoutPage::finishCounting() {
    if (!scan_) return;
    while (!scan_->step(std::uint64_t{1} << 30)) {
    }
    showEntropies();
}

void LayoutPage::showEntropies() {
    countTimer_.stop();
    entropies_ = scan_->result();
    scan_.reset();
    complete_ = true;
    for (LayoutPicture* p : {picture_, windowPicture_}) p->setSource(&layout_, &entropies_, true);
    showStatus();
}

void LayoutPage::showStatus() {
    QString text;
    if (layout_.empty()) text = QString();
    else if (scan_ && scan_->size() != 0)
        text = QStringLiteral("Counting entropy: %1%").arg(scan_->position() * 100 / scan_->size());
    else text = QStringLiteral("Wheel zooms, drag moves, click shows a section");
    status_->setText(text);
}

void LayoutPage::directoryClicked(std::uint32_t directory) {
    // The directories a page of their own shows.
    constexpr std::string_view kPages[] = {"exports", "imports", "resources"};
    if (directory < std::size(kPages) && onShowPage) onShowPage(kPages[directory]);
}

void LayoutPage::openWindow() {
    if (!windowPlaced_) {
        const lt::SceneMetrics m = MetricsFor(windowPicture_->font(), QSizeF(1000, 0));
        window_->resize(1000 + 24, static_cast<int>(std::ceil(lt::NaturalHeight(layout_, m))) + 24 +
                                       windowSave_->sizeHint().height() + 12);
        platform::PlaceOnScreen(window_, mapToGlobal(QPoint(0, 0)));
        windowPlaced_ = true;
    }
    windowPicture_->setView(picture_->view());
    window_->show();
    window_->raise();
    window_->activateWindow();
    startCounting();
}

void LayoutPage::savePicture(const LayoutPicture* from) {
    if (layout_.empty() || !from) return;
    platform::FileDialogRequest request;
    request.save = true;
    request.title = kSaveTitle;
    request.filters = {{kPngFilter, "*.png"}, {kSvgFilter, "*.svg"}};
    request.filterIndex = filterIndex_;
    request.initialPath = lastPath_;
    const auto chosen = dialogs_.runFileDialog(request);
    if (!chosen) return;
    filterIndex_ = chosen->filterIndex == 2 ? 2 : 1;
    std::string path = chosen->path;
    // As Dump Section names its file: a name without an extension gets the filter's.
    std::string ext = ExtensionOf(path);
    if (ext.empty()) {
        ext = filterIndex_ == 2 ? "svg" : "png";
        path += "." + ext;
    }
    lastPath_ = path;
    // A name ending ".svg" or ".png" says which; any other the filter does.
    const bool svg = ext == "svg" || (ext != "png" && filterIndex_ == 2);

    // The picture as it shows, at a size that reads well on a page.
    const double width = std::max<double>(kSavedWidth, from->width());
    std::string bytes;
    if (svg) {
        lt::SceneMetrics m;
        m.width = width;
        m.textHeight = lt::kSvgTextHeight;
        m.height = std::max(lt::NaturalHeight(layout_, m), from->height() * width / std::max(1, from->width()));
        const lt::Entropies* e = complete_ ? &entropies_ : scan_ ? &scan_->partial() : nullptr;
        const lt::TipSource tips{layout_, e, complete_};
        std::ostringstream out;
        lt::WriteSceneSvg(lt::BuildScene(layout_, e, from->view(), m), &tips, out);
        bytes = out.str();
    } else {
        lt::SceneMetrics m = MetricsFor(from->font(), QSizeF(width, 0));
        m.height = std::max(lt::NaturalHeight(layout_, m), from->height() * width / std::max(1, from->width()));
        const lt::Entropies* e = complete_ ? &entropies_ : scan_ ? &scan_->partial() : nullptr;
        const QByteArray png = PngOf(lt::BuildScene(layout_, e, from->view(), m), from->font());
        bytes.assign(png.constData(), static_cast<std::size_t>(png.size()));
    }

    // The user chose the name: a link there is followed, as asked.
    // A picture cut short is of no use: it is not left behind.
    const platform::WriteStatus status = platform::WriteWholeFile(
        path, platform::OutputTarget::Chosen, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (status.ok()) dialogs_.messageBox(exporting::kFileSaved, exporting::kSuccessCaption);
    else dialogs_.messageBox(exporting::kFileIoError, "", path + ": " + platform::ReasonOf(status));
}

}  // namespace korvane::views
