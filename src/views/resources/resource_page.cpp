#include "views/resources/resource_page.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTreeView>

#include "model/resources/resource_contents.h"
#include "model/resources/resource_texts.h"
#include "model/resources/version_info.h"
#include "platform/ui/copy_text.h"
#include "views/resources/resource_tree_model.h"

namespace korvane::views {

namespace rs = model::resources;

namespace {

// The page's parts in dialog units: the tree on the left, the details on
// the right with the icons' strip above them.
constexpr int kTreeWidth = 120;
constexpr int kIconsHeight = 36;

void AppendFields(std::string& out, const model::FieldTexts& fields) {
    for (const model::FieldText& f : fields) out += std::string(f.label) + ": " + f.text + "\n";
}

std::string VersionDetails(const rs::VersionInfo& info) {
    std::string out;
    if (info.fixed) {
        out += "VS_FIXEDFILEINFO\n";
        AppendFields(out, rs::FixedFileInfoFields(*info.fixed));
    }
    for (const rs::StringTable& t : info.tables) {
        out += "\nStringFileInfo " + t.key + "\n";
        for (const auto& [key, value] : t.strings)
            out += "  " + rs::ShownUtf8(key) + ": " + rs::ShownUtf8(value) + "\n";
    }
    if (!info.translations.empty()) {
        out += "\nVarFileInfo Translation:";
        for (const auto& [language, codePage] : info.translations) out += " " + rs::TranslationText(language, codePage);
        out += "\n";
    }
    if (info.damaged) out += "\n(damaged: some lengths do not fit their blocks; the rest was not read)\n";
    return out;
}

std::string ManifestDetails(const rs::Manifest& m) {
    std::string out;
    if (!m.requestedExecutionLevel.empty())
        out += "requestedExecutionLevel: " + m.requestedExecutionLevel +
               (m.uiAccess.empty() ? "" : " (uiAccess " + m.uiAccess + ")") + "\n";
    for (const rs::Manifest::Dependency& d : m.dependencies)
        out += "dependency: " + d.name + (d.version.empty() ? "" : " " + d.version) + "\n";
    if (!out.empty()) out += "\n";
    out += m.text;
    if (m.cut) out += "\n(more not shown: the manifest is too long)";
    return out;
}

// The images of a group side by side, each at its own size.
QPixmap GroupPicture(const rs::IconGroup& group) {
    std::vector<QPixmap> pictures;
    for (const rs::IconImage& image : group.images) {
        if (!image.found) continue;
        // One image in an icon file of its own: Qt reads both forms from there.
        rs::IconGroup one;
        one.images = {image};
        const std::vector<std::uint8_t> file = rs::IconFile(one);
        QPixmap p;
        if (p.loadFromData(file.data(), static_cast<uint>(file.size()), "ICO")) pictures.push_back(p);
    }
    if (pictures.empty()) return {};
    constexpr int kGap = 4;
    int width = -kGap, height = 0;
    for (const QPixmap& p : pictures) {
        width += p.width() + kGap;
        height = std::max(height, p.height());
    }
    QPixmap all(width, height);
    all.fill(Qt::transparent);
    QPainter painter(&all);
    int x = 0;
    for (const QPixmap& p : pictures) {
        painter.drawPixmap(x, 0, p);
        x += p.width() + kGap;
    }
    return all;
}

}  // namespace

ResourcePage::ResourcePage(QWidget* tabControl, const model::Image& image)
    : TemplateWindow(res::ResourcePageTemplate(), tabControl), image_(image) {
    const platform::DialogBaseUnits& u = baseUnits();
    const res::DialogTemplate& t = res::ResourcePageTemplate();
    model_ = new ResourceTreeModel(this);
    tree_ = new QTreeView(this);
    tree_->setGeometry(u.toPixelsX(3), u.toPixelsY(3), u.toPixelsX(kTreeWidth), u.toPixelsY(t.height - 6));
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setModel(model_);
    tree_->setAccessibleName(QStringLiteral("Resources"));
    const int right = 3 + kTreeWidth + 4;
    icons_ = new QLabel(this);
    icons_->setGeometry(u.toPixelsX(right), u.toPixelsY(3), u.toPixelsX(t.width - right - 3),
                        u.toPixelsY(kIconsHeight));
    icons_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    icons_->hide();
    details_ = new QPlainTextEdit(this);
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    details_->setAccessibleName(QStringLiteral("Resource details"));
    placeDetails();
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showItem(current); });
    // Copy, and the selected leaf's data saved as a section is.
    const platform::CopySource source = platform::SelectedItemSource(tree_);
    QAction* copy = platform::EnableCopy(tree_, source);
    save_ = new QAction(QStringLiteral("Save Data"), tree_);
    save_->setEnabled(false);
    connect(save_, &QAction::triggered, this, [this] {
        const rs::Entry* e = model_->entry(tree_->currentIndex());
        if (e && e->data && e->data->fileOffset && e->data->whole && onSave)
            onSave(static_cast<std::uint32_t>(*e->data->fileOffset), e->data->size);
    });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this, copy, source](const QPoint& pos) {
        QMenu menu(tree_);
        copy->setEnabled(source.hasSelection());
        menu.addAction(copy);
        menu.addAction(save_);
        menu.exec(tree_->viewport()->mapToGlobal(pos));
    });
}

void ResourcePage::fill() {
    model_->setTree(image_.resources());
    showSummary();
}

void ResourcePage::clear() {
    model_->clear();
    details_->clear();
    icons_->clear();
    icons_->hide();
    placeDetails();
}

void ResourcePage::showSummary() {
    icons_->hide();
    placeDetails();
    const rs::Tree& tree = model_->tree();
    std::string out;
    for (const rs::Entry& type : tree.types()) {
        if (type.named || type.id != rs::kVersionType || !type.directory) continue;
        for (const rs::Entry& name : tree.children(type))
            for (const rs::Entry& leaf : tree.children(name)) {
                const auto bytes = rs::LeafBytes(image_, leaf);
                if (!bytes || !out.empty()) continue;
                const rs::VersionInfo info = rs::DecodeVersionInfo(*bytes);
                for (const std::string_view key : rs::kVersionSummaryKeys)
                    if (const std::string* v = info.find(key))
                        out += std::string(key) + ": " + rs::ShownUtf8(*v) + "\n";
            }
    }
    details_->setPlainText(QString::fromStdString(out));
}

void ResourcePage::showItem(const QModelIndex& index) {
    const rs::Entry* e = model_->entry(index);
    save_->setEnabled(e && e->data && e->data->fileOffset && e->data->whole);
    if (!e || !e->data) return showSummary();
    std::string out;
    AppendFields(out, rs::DataEntryFields(*e->data));
    icons_->hide();
    const rs::Entry* type = model_->typeOf(index);
    const auto bytes = rs::LeafBytes(image_, *e);
    if (!bytes) {
        out += "\n(the data does not lie wholly in the file)\n";
    } else if (type && !type->named) {
        out += "\n";
        if (type->id == rs::kVersionType) {
            out += VersionDetails(rs::DecodeVersionInfo(*bytes));
        } else if (type->id == rs::kManifestType) {
            out += ManifestDetails(rs::DecodeManifest(*bytes));
        } else if (type->id == rs::kStringType) {
            const QModelIndex nameIndex = index.parent();
            const rs::Entry* name = model_->entry(nameIndex);
            if (name && !name->named) {
                const rs::StringBlock block = rs::DecodeStringBlock(name->id, *bytes);
                for (const rs::StringResource& s : block.strings)
                    out += std::to_string(s.id) + ": " + rs::ShownUtf8(s.text) + "\n";
                if (block.cut) out += "(the block ends before its sixteenth string)\n";
            }
        } else if (type->id == rs::kGroupIconType) {
            const rs::IconGroup group = rs::DecodeIconGroup(image_, model_->tree(), *bytes);
            for (const rs::IconImage& i : group.images)
                out += std::to_string(i.width ? i.width : 256) + "x" + std::to_string(i.height ? i.height : 256) +
                       ", " + std::to_string(i.bitCount) + " bits, icon " + std::to_string(i.id) +
                       (i.found ? (i.png ? ", PNG" : ", DIB") : ", not found") + "\n";
            const QPixmap picture = GroupPicture(group);
            if (!picture.isNull()) {
                icons_->setPixmap(picture);
                icons_->show();
            }
        }
    }
    details_->setPlainText(QString::fromStdString(out));
    placeDetails();
}

// Below the icons' strip while it shows, else the whole height.
void ResourcePage::placeDetails() {
    const platform::DialogBaseUnits& u = baseUnits();
    const res::DialogTemplate& t = res::ResourcePageTemplate();
    const int right = 3 + kTreeWidth + 4;
    const int top = icons_->isVisible() ? 3 + kIconsHeight + 2 : 3;
    details_->setGeometry(u.toPixelsX(right), u.toPixelsY(top), u.toPixelsX(t.width - right - 3),
                          u.toPixelsY(t.height - 3 - top));
}

}  // namespace korvane::views
