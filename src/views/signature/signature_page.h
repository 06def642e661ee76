#pragma once
// The "Signature & Hashes" page: who signed the image and whether its bytes
// are still the ones signed, first, in one line; then the certificate
// table, each signature with its certificates and timestamp, and the
// file's hashes (the file, its sections and its overlay; the imphash, the
// Rich header hash and the checksum) in a tree, each value copyable.
//
// The Authentihashes and the file's digests are computed from the mapping
// in slices between events, from the first time the page is shown after an
// open: the Authentihashes first, for the verdict, then the digests and
// the checksum. No
// thread reads the mapping, and the close stops the slices before it
// releases the mapping.

#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/image.h"
#include "model/signature/authentihash.h"
#include "model/signature/signature.h"
#include "platform/ui/template_window.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvane::views {

class SignaturePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    SignaturePage(QWidget* tabControl, const model::Image& image);
    ~SignaturePage() override;

    void fill();
    // Ends the slices and drops what reads the mapping: the close calls it before it releases the mapping.
    void stop();
    void clear();

    QLabel* verdict() const { return verdict_; }
    QLabel* status() const { return status_; }
    QTreeWidget* tree() const { return tree_; }
    // Whether slices are still to come, and what is left done at once, without waiting for the event loop.
    bool computing() const { return authentihashes_ || digests_ || checksumScan_; }
    bool sliceTimerActive() const { return timer_.isActive(); }
    void finishComputing();
    // The text Ctrl+C copies: the selected row's value, or a group with everything beneath it.
    QString copyText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void slice();
    // Runs one step of whichever computation is left; true once none is.
    bool step(std::uint64_t bytes);
    void showRecord();
    void showStatus();
    // A section's fields, made when its item is first opened.
    void showSection(QTreeWidgetItem* item);

    const model::Image& image_;
    model::signature::SignatureRecord record_;
    std::vector<const EVP_MD*> algorithms_;
    std::unique_ptr<model::signature::AuthentihashScan> authentihashes_;
    std::unique_ptr<model::hashes::HashScan> digests_;
    std::unique_ptr<model::hashes::ChecksumScan> checksumScan_;
    std::optional<model::hashes::FileHashes> hashes_;
    std::optional<model::hashes::Checksum> checksum_;
    bool filled_ = false;
    QTimer timer_;

    QLabel* verdict_ = nullptr;
    QLabel* status_ = nullptr;
    QTreeWidget* tree_ = nullptr;
};

}  // namespace korvane::views
