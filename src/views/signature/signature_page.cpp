#include "views/signature/signature_page.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>

#include "model/hashes/hashes_texts.h"
#include "model/hashes/imphash.h"
#include "model/hashes/rich_hash.h"
#include "model/signature/signature_texts.h"
#include "platform/memory.h"
#include "platform/ui/copy_text.h"
#include "resources/dialog_templates.h"

namespace korvane::views {

namespace {

namespace h = model::hashes;
namespace s = model::signature;

// The page's parts in dialog units: the verdict and the status above the tree.
constexpr int kVerdictTop = 3, kLineHeight = 10, kTreeTop = 26;
constexpr int kFieldColumnWidth = 150;

// Each slice gives the event loop back after this long; bytes a step.
constexpr qint64 kSliceMs = 8;
constexpr std::uint64_t kStepBytes = std::uint64_t{1} << 20;
// What an item of the tree costs beyond the view's row: the item, its two texts.
constexpr std::size_t kItemBytes = 256;
// A section's item keeps its index here; its fields are made when it is first opened.
constexpr int kSectionRole = Qt::UserRole + 1;

constexpr char kNoMemoryText[] = "Not enough memory to show the signature and hashes.";

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QTreeWidgetItem* Group(QTreeWidgetItem* parent, const std::string& title, const std::string& value = {}) {
    auto* item = new QTreeWidgetItem(parent, {Text(title), Text(value)});
    return item;
}

void AddFields(QTreeWidgetItem* parent, const std::vector<model::TextField>& fields) {
    for (const model::TextField& f : fields) new QTreeWidgetItem(parent, {Text(f.label), Text(f.text)});
}

std::string Ordinal(std::size_t i) { return std::to_string(i + 1); }

int Percent(std::uint64_t done, std::uint64_t size) {
    return size == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / size));
}

// An item's text and, indented a tab a level, everything beneath it.
void AppendItem(QString& out, const QTreeWidgetItem* item, int depth) {
    out += QString(depth, QLatin1Char('\t')) + item->text(0);
    if (!item->text(1).isEmpty()) out += QLatin1Char('\t') + item->text(1);
    out += QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i) AppendItem(out, item->child(i), depth + 1);
}

// Opens `item` and the groups beneath it, all but the sections' list.
void ExpandGroups(QTreeWidgetItem* item) {
    if (item->childCount() == 0 || item->text(0) == QStringLiteral("Sections")) return;
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) ExpandGroups(item->child(i));
}

}  // namespace

SignaturePage::SignaturePage(QWidget* tabControl, const model::Image& image)
    : TemplateWindow(res::SignaturePageTemplate(), tabControl), image_(image) {
    const platform::DialogBaseUnits& u = baseUnits();
    const res::DialogTemplate& t = res::SignaturePageTemplate();
    verdict_ = new QLabel(this);
    verdict_->setGeometry(u.toPixelsX(3), u.toPixelsY(kVerdictTop), u.toPixelsX(t.width - 6), u.toPixelsY(kLineHeight));
    QFont bold = verdict_->font();
    bold.setBold(true);
    verdict_->setFont(bold);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verdict_->setAccessibleName(QStringLiteral("Verdict"));
    status_ = new QLabel(this);
    status_->setGeometry(u.toPixelsX(3), u.toPixelsY(kVerdictTop + kLineHeight), u.toPixelsX(t.width - 6),
                         u.toPixelsY(kLineHeight));
    tree_ = new QTreeWidget(this);
    tree_->setGeometry(u.toPixelsX(3), u.toPixelsY(kTreeTop), u.toPixelsX(t.width - 6),
                       u.toPixelsY(t.height - kTreeTop - 3));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    tree_->header()->resizeSection(0, kFieldColumnWidth);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setAccessibleName(QStringLiteral("Signature and hashes"));

    // Ctrl+C and the menu copy the selected value alone: a hash as it is looked up.
    const platform::CopySource source{[this] { return tree_->currentItem() != nullptr; },
                                      [this] { return copyText(); }};
    platform::AddCopyMenu(tree_, platform::EnableCopy(tree_, source), source.hasSelection);

    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { slice(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { showSection(item); });
    clear();
}

SignaturePage::~SignaturePage() = default;

void SignaturePage::fill() {
    clear();
    filled_ = true;
    record_ = s::DecodeSignature(image_, s::kDefaultLimits, s::Authentihashes::Later);
    algorithms_ = s::AuthentihashAlgorithms(record_);
    if (!algorithms_.empty())
        authentihashes_ =
            std::make_unique<s::AuthentihashScan>(image_, s::PlanAuthentihash(image_, record_.offset), algorithms_);
    digests_ = std::make_unique<h::HashScan>(image_);
    checksumScan_ = std::make_unique<h::ChecksumScan>(image_);
    showRecord();
    if (isVisible()) start();
}

void SignaturePage::stop() {
    timer_.stop();
    authentihashes_.reset();
    digests_.reset();
    checksumScan_.reset();
}

void SignaturePage::clear() {
    stop();
    record_ = {};
    algorithms_.clear();
    hashes_.reset();
    checksum_.reset();
    filled_ = false;
    tree_->clear();
    verdict_->clear();
    status_->clear();
}

void SignaturePage::showEvent(QShowEvent* event) {
    TemplateWindow::showEvent(event);
    start();
}

void SignaturePage::start() {
    if (computing() && !timer_.isActive()) timer_.start();
}

bool SignaturePage::step(std::uint64_t bytes) {
    if (authentihashes_) {
        if (!authentihashes_->step(bytes)) return false;
        s::SetAuthentihashes(record_, algorithms_, authentihashes_->result());
        authentihashes_.reset();
        showRecord();
        return !computing();
    }
    if (digests_) {
        if (!digests_->step(bytes)) return false;
        hashes_ = digests_->result();
        digests_.reset();
        return false;
    }
    // The hashes are shown with the checksum, once it is summed too.
    if (checksumScan_) {
        if (!checksumScan_->step(bytes)) return false;
        checksum_ = checksumScan_->result();
        checksumScan_.reset();
        showRecord();
    }
    return true;
}

void SignaturePage::slice() {
    // Between events nothing may throw: out of memory, the page gives up and says so.
    try {
        QElapsedTimer elapsed;
        elapsed.start();
        bool done = !computing();
        while (!done && elapsed.elapsed() < kSliceMs) done = step(kStepBytes);
        if (done) timer_.stop();
        showStatus();
    } catch (const std::bad_alloc&) {
        timer_.stop();
        stop();
        hashes_.reset();
        tree_->clear();
        filled_ = false;
        verdict_->clear();
        status_->setText(QString::fromLatin1(kNoMemoryText));
    }
}

void SignaturePage::finishComputing() {
    while (computing() && !step(std::uint64_t{1} << 30)) {
    }
    timer_.stop();
    showStatus();
}

void SignaturePage::showStatus() {
    if (authentihashes_) {
        verdict_->setText(QStringLiteral("Checking the signature: %1%")
                              .arg(Percent(authentihashes_->position(), authentihashes_->size())));
    } else if (filled_) {
        verdict_->setText(Text(s::VerdictText(record_)));
    }
    // The digests and the checksum each read the file once: one percentage over both.
    const std::uint64_t size = digests_ ? digests_->size() : checksumScan_ ? checksumScan_->size() : 0;
    const std::uint64_t done = digests_ ? digests_->position() : checksumScan_ ? size + checksumScan_->position() : 0;
    status_->setText(digests_ || checksumScan_
                         ? QStringLiteral("Computing the hashes: %1%").arg(Percent(done, 2 * size))
                         : QString());
}

void SignaturePage::showRecord() {
    tree_->clear();
    showStatus();
    if (!filled_) return;
    // Qt's widgets do not survive a failed allocation: room for the items first.
    std::size_t items = 64 + 16 * record_.entries.size();
    for (const s::Signature& sig : record_.signatures) items += 32 + 16 * sig.certificates.size();
    if (hashes_) items += hashes_->sections.size();
    if (!platform::MemoryToSpare(platform::kPaintRoom + items * (platform::kLayoutBytesPerRow + kItemBytes)))
        throw std::bad_alloc();
    // The signature once its Authentihashes are known, then the hashes once computed.
    if (!authentihashes_) {
        auto* signature = new QTreeWidgetItem(tree_, {QStringLiteral("Signature"), Text(s::VerdictText(record_))});
        auto* table = Group(signature, "Certificate Table");
        AddFields(table, s::TableTexts(record_));
        for (std::size_t i = 0; i < record_.entries.size(); ++i) {
            const s::Entry& e = record_.entries[i];
            AddFields(Group(signature, "Entry " + Ordinal(i), std::string(s::CertificateTypeName(e.type))),
                      s::EntryTexts(e));
        }
        for (std::size_t i = 0; i < record_.signatures.size(); ++i) {
            const s::Signature& sig = record_.signatures[i];
            auto* item = Group(signature,
                               sig.parent ? "Signature " + Ordinal(i) + " (nested in " + Ordinal(*sig.parent) + ")"
                                          : "Signature " + Ordinal(i),
                               s::SignatureVerdictText(sig));
            AddFields(item, s::SignatureTexts(sig));
            for (std::size_t c = 0; c < sig.certificates.size(); ++c) {
                const s::Certificate& cert = sig.certificates[c];
                const bool signer = sig.signer && *sig.signer == c;
                AddFields(Group(item, "Certificate " + Ordinal(c) + (signer ? " (signer)" : ""),
                                cert.commonName.empty() ? cert.subject : cert.commonName),
                          s::CertificateTexts(cert));
            }
            if (sig.timestamp) AddFields(Group(item, "Timestamp"), s::TimestampTexts(*sig.timestamp));
        }
    }
    if (hashes_) {
        auto* hashes = new QTreeWidgetItem(tree_, {QStringLiteral("Hashes")});
        AddFields(hashes, h::FileHashTexts(*hashes_));
        // A section's item shows its SHA-256; its fields are made when it is opened.
        auto* sections = Group(hashes, "Sections", std::to_string(hashes_->sections.size()));
        const auto headers = image_.sections();
        for (std::size_t i = 0; i < hashes_->sections.size() && i < headers.size(); ++i) {
            auto* item = Group(sections, Ordinal(i) + " " + std::string(headers[i].nameText()),
                               h::DigestText(hashes_->sections[i].digest(h::Algorithm::Sha256)));
            item->setData(0, kSectionRole, static_cast<qulonglong>(i));
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        if (hashes_->sectionsLeftOut) Group(sections, std::string(h::kSectionsLeftOutText));
        if (hashes_->overlay) AddFields(Group(hashes, "Overlay"), h::OverlayTexts(*hashes_));
        else AddFields(hashes, h::OverlayTexts(*hashes_));
        AddFields(hashes, {h::ImphashText(h::DecodeImphash(image_)), h::RichHashText(h::DecodeRichHash(image_))});
        if (checksum_) AddFields(hashes, h::ChecksumTexts(*checksum_));
    }
    // Everything open but the sections, which may be many.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) ExpandGroups(tree_->topLevelItem(i));
}

void SignaturePage::showSection(QTreeWidgetItem* item) {
    const QVariant index = item->data(0, kSectionRole);
    if (!index.isValid() || item->childCount() != 0 || !hashes_) return;
    const std::size_t i = index.toULongLong();
    if (i < hashes_->sections.size()) AddFields(item, h::RangeTexts(hashes_->sections[i]));
}

QString SignaturePage::copyText() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return {};
    if (item->childCount() == 0 && !item->text(1).isEmpty()) return item->text(1);
    QString out;
    AppendItem(out, item, 0);
    return out;
}

}  // namespace korvane::views
