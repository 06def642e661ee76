#include "export/section_export.h"

#include <algorithm>
#include <cstdint>

#include "image/byte_checksum.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "pe/sections.h"

namespace korvane::exporting {

std::string FilterExtension(const std::string& filterBlock, std::uint32_t filterIndex) {
    if (filterIndex == 0 || filterIndex == kAllFilesFilterIndex) return {};
    // A description holds '*' only after '(', so a zero byte followed by '*'
    // is always the start of a pattern.
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i + 1 < filterBlock.size(); ++i) {
        if (filterBlock[i] != '\0' || filterBlock[i + 1] != '*') continue;
        if (++seen != filterIndex) continue;
        std::string ext = filterBlock.substr(i + 2, 4);
        ext.resize(std::min(ext.size(), ext.find('\0')));
        return ext;
    }
    return {};
}

std::string SavePath(const FileDialogState& dialog) {
    std::string path = dialog.pathBuffer;
    if (dialog.fileExtension == 0 && dialog.filterIndex != kAllFilesFilterIndex)
        path += FilterExtension(dialog.filter ? *dialog.filter : FilterBlock(), dialog.filterIndex);
    return path;
}

namespace {

// Header `index` of the image's section table, read in the view.
std::optional<RawRange> ReadRawRange(const LoadedImage& image, std::uint32_t index) {
    const auto h = pe::ReadSectionHeader(image.viewBase, image.sectionTableOffset(), index);
    if (!h) return std::nullopt;
    return RawRange{h->pointerToRawData, h->sizeOfRawData};
}

}  // namespace

std::optional<RawRange> SectionRawRange(const LoadedImage& image, std::int64_t index) {
    if (!image.imageOpen || index < 0 || index >= image.numberOfSections()) return std::nullopt;
    return ReadRawRange(image, static_cast<std::uint32_t>(index));
}

std::uint32_t ReadableSectionHeaders(const LoadedImage& image) {
    // The open already counted them when it prepared the section table.
    return image.imageOpen ? image.sections.readableHeaders() : 0;
}

std::uint32_t HeaderAreaSize(const LoadedImage& image, std::uint32_t headers) {
    // A section without raw data (uninitialised data) often has a pointer of
    // 0; it says nothing about where the headers end.
    std::optional<std::uint32_t> smallest;
    for (std::uint32_t i = 0; i < headers; ++i) {
        const auto range = ReadRawRange(image, i);
        if (!range) break;
        if (range->size != 0 && (!smallest || range->offset < *smallest)) smallest = range->offset;
    }
    if (smallest) return *smallest;
    if (headers == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(image.viewBase.size(), UINT32_MAX));
}

std::string OutputFolder(const std::string& imagePath) {
    const std::size_t slash = imagePath.rfind('/');
    return slash == std::string::npos ? std::string() : imagePath.substr(0, slash + 1);
}

std::string FailureDetail(const std::string& shownName, const BlockOutcome& outcome) {
    switch (outcome.why) {
    case BlockOutcome::Why::File:
        if (outcome.status.result == platform::WriteResult::CannotCreate)
            return shownName + ": " + platform::ReasonOf(outcome.status);
        if (outcome.bytesLeft == 0) return shownName + " is left empty: " + platform::ReasonOf(outcome.status);
        return shownName + " is left incomplete, " + Decimal(outcome.bytesLeft) + " of " + Decimal(outcome.size) +
               " bytes: " + platform::ReasonOf(outcome.status);
    case BlockOutcome::Why::CutShort:
        return shownName + " holds only the " + Decimal(outcome.bytesLeft) + " of " + Decimal(outcome.size) +
               " bytes that lie inside the image: the rest runs past its end";
    case BlockOutcome::Why::Changed:
        return shownName + ": the image changed on disk, so its bytes are not the ones shown";
    case BlockOutcome::Why::None:
        break;
    }
    return shownName;
}

namespace {

constexpr char kChangedSinceOpen[] = "the image changed on disk since it was opened";
constexpr char kHeaderPastTheEnd[] = "its section header lies past the end of the file";

std::string TablePastTheEnd(std::uint32_t inside, std::uint32_t declared) {
    return "the section table runs past the end of the file: " + Decimal(inside) + " of its " + Decimal(declared) +
           " headers lie inside it";
}

// The part of `range` that lies inside the view.
std::uint64_t InsideSize(const ByteView& view, RawRange range) {
    const std::uint64_t size = view.size();
    return range.offset < size ? std::min<std::uint64_t>(range.size, size - range.offset) : 0;
}

}  // namespace

BlockOutcome WriteBlock(const LoadedImage& image, const platform::Folder& folder, const std::string& name,
                        RawRange range, platform::OutputTarget target, const PieceTurn& turn,
                        std::optional<std::uint64_t> checksum) {
    BlockOutcome out;
    out.size = range.size;
    // Bytes read after the file changed under us may be new ones or the zeros
    // that stand in for lost pages: never passed off as the image's.
    if (!image.imageOpen || BytesChangedSinceOpen(image)) {
        out.written = BlockWritten::Failed;
        out.why = BlockOutcome::Why::Changed;
        return out;
    }

    // Only the part inside the file is written; a range cut short is still
    // an error, so the user knows the file is incomplete.
    const ByteView& view = image.viewBase;
    const std::uint64_t inside = InsideSize(view, range);
    const std::uint8_t* data = inside ? view.at(range.offset, inside) : nullptr;

    platform::OutputFile file = platform::OutputFile::Create(folder, name, target);
    // Without a turn between pieces the block goes in one.
    const std::uint64_t piece = turn ? kDumpPieceBytes : std::max<std::uint64_t>(inside, 1);
    std::optional<Checksum> sum;
    if (checksum) sum.emplace();
    std::uint64_t done = 0;
    while (done < inside) {
        const std::uint64_t n = std::min(piece, inside - done);
        if (!file.write(data + done, n)) break;
        // Taken after the write: a writer that got in before it or during it
        // leaves bytes that differ from those checked.
        if (sum) sum->add(data + done, static_cast<std::size_t>(n));
        done += n;
        if (done == inside) break;
        // A change seen between pieces makes the rest worthless.
        if (BytesChangedSinceOpen(image)) break;
        if (!turn(done, inside)) {
            file.discard();
            out.written = BlockWritten::Cancelled;
            return out;
        }
    }
    if (sum && done == inside && sum->value() != *checksum) image.changeSeen = true;
    out.status = file.close();
    out.bytesLeft = file.written();
    const bool changed = BytesChangedSinceOpen(image);
    if (out.status.ok() && done == range.size && !changed) return out;
    out.why = !out.status.ok() ? BlockOutcome::Why::File
              : changed        ? BlockOutcome::Why::Changed
                               : BlockOutcome::Why::CutShort;
    out.written = !out.status.ok() && platform::FailsEveryFileIn(folder, out.status) ? BlockWritten::FailsEveryFile
                                                                                     : BlockWritten::Failed;
    return out;
}

void SectionExport::dumpSection(int index) {
    // The popup is only offered on a selected row, so this is a stray command
    // or a header the file is too short to hold; say so rather than ask for
    // a name that could never receive anything.
    const auto range = SectionRawRange(image_, index);
    if (!range) {
        const bool inTable = image_.imageOpen && index >= 0 && index < image_.numberOfSections();
        if (inTable) dialogs_.messageBox(kFileIoError, "", kHeaderPastTheEnd);
        else dialogs_.messageBox(kNoValidSection, "");
        return;
    }
    dumpRange(*range);
}

void SectionExport::dumpRange(RawRange range) {
    if (BytesChangedSinceOpen(image_)) {
        dialogs_.messageBox(kFileIoError, "", kChangedSinceOpen);
        return;
    }
    // Where the kernel does not tell of every writer, the bytes as they are
    // now are what the file must receive: a writer meanwhile shows in them.
    std::optional<std::uint64_t> checksum;
    const std::uint64_t inside = InsideSize(image_.viewBase, range);
    if (image_.fileHandle.isOpen() && !image_.fileWatch.toldOfEveryWriter())
        checksum =
            ChecksumOf(inside ? image_.viewBase.at(range.offset, inside) : nullptr, static_cast<std::size_t>(inside));

    dialog_.flags = ofn::kSaveFlags;
    dialog_.pathBuffer.clear();
    dialog_.title = kSaveTitle;
    if (!dialog_.filter) dialog_.filter = &FilterBlock();
    if (!RunFileDialog(dialogs_, dialog_, /*save=*/true)) return;

    // The saved name, extension included, is what the next open dialog offers.
    dialog_.pathBuffer = SavePath(dialog_);
    std::string folderPath, name;
    platform::SplitPath(dialog_.pathBuffer, folderPath, name);
    const platform::Folder folder = platform::Folder::Open(folderPath);
    const bool inPieces = progress_ && inside > kDumpPieceBytes;
    if (inPieces) progress_->start(ExportProgress::Counting::Bytes, static_cast<std::uint32_t>(inside));
    const PieceTurn turn = [this](std::uint64_t done, std::uint64_t) {
        return progress_->advance(static_cast<std::uint32_t>(done));
    };
    // The user chose the name: a link there is followed, as asked.
    const BlockOutcome outcome = WriteBlock(image_, folder, name, range, platform::OutputTarget::Chosen,
                                            inPieces ? turn : PieceTurn(), checksum);
    if (inPieces) progress_->finish();
    if (outcome.written == BlockWritten::Whole) dialogs_.messageBox(kFileSaved, kSuccessCaption);
    else if (outcome.written != BlockWritten::Cancelled)
        dialogs_.messageBox(kFileIoError, "", FailureDetail(dialog_.pathBuffer, outcome));
}

void SectionExport::splitFileInSections() {
    if (!image_.imageOpen) return;
    const std::uint32_t declared = image_.numberOfSections();
    if (declared == 0) {
        dialogs_.messageBox(kNoSectionsToSplit, "");
        return;
    }
    // Headers past the end of the file cannot be read, so their files cannot
    // be made; the split covers the readable part of the table.
    const std::uint32_t headers = ReadableSectionHeaders(image_);
    if (BytesChangedSinceOpen(image_)) {
        dialogs_.messageBox(kFileIoError, "", kChangedSinceOpen);
        return;
    }
    if (headers == 0) {
        dialogs_.messageBox(kFileIoError, "", TablePastTheEnd(headers, declared));
        return;
    }

    // Held since the open: whatever is renamed meanwhile, every file goes
    // into the folder that held the image then. Bytes without a file of
    // their own have only their path.
    platform::Folder ownFolder;
    if (!image_.folder.isOpen()) ownFolder = platform::Folder::Open(OutputFolder(image_.imagePath));
    const platform::Folder& folder = image_.folder.isOpen() ? image_.folder : ownFolder;
    const std::uint32_t files = headers + 1;
    std::uint32_t done = 0;
    std::uint32_t whole = 0;
    // The kinds of failure the user chose to skip.
    std::vector<BlockOutcome> skipped;
    const PieceTurn turn = [this](std::uint64_t bytes, std::uint64_t size) {
        return progress_->advanceWithin(static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(size));
    };
    // False once the split must stop: the user cancelled or chose to stop,
    // the bytes changed and every further file could hold changed bytes, or
    // every further file would fail the same way.
    const auto write = [&](const std::string& name, RawRange range) {
        // The names are fixed and the folder is the image's: whoever made the
        // folder chose what they stand for, so only files of their own are written.
        const BlockOutcome outcome =
            WriteBlock(image_, folder, name, range, platform::OutputTarget::OwnFile, progress_ ? turn : PieceTurn());
        if (outcome.written == BlockWritten::Cancelled) return false;
        ++done;
        whole += outcome.written == BlockWritten::Whole ? 1 : 0;
        if (outcome.written != BlockWritten::Whole &&
            std::none_of(skipped.begin(), skipped.end(), [&](const BlockOutcome& s) { return s.sameWay(outcome); })) {
            const std::string detail = FailureDetail(name, outcome);
            const bool last = outcome.written == BlockWritten::FailsEveryFile ||
                              outcome.why == BlockOutcome::Why::Changed || done == files;
            if (last) {
                dialogs_.messageBox(kFileIoError, "", detail);
            } else {
                // One question, not a box for every file a planted folder refuses.
                if (!dialogs_.question(kFileIoError, detail + "\n\n" + kGoOnQuestion, kGoOn, kStop)) return false;
                skipped.push_back(outcome);
            }
        }
        if (outcome.written == BlockWritten::FailsEveryFile) return false;
        if (!image_.imageOpen || BytesChangedSinceOpen(image_)) return false;
        return !progress_ || progress_->advance(done);
    };
    if (progress_) progress_->start(ExportProgress::Counting::Files, files);
    bool goOn = write(kHeaderFileName, RawRange{0, HeaderAreaSize(image_, headers)});
    for (std::uint32_t i = 0; goOn && i < headers; ++i)
        goOn = write("section" + Decimal(i + 1) + ".bin", *ReadRawRange(image_, i));
    if (progress_) progress_->finish();

    if (done == files && headers < declared) dialogs_.messageBox(kFileIoError, "", TablePastTheEnd(headers, declared));
    // Only files written whole count; a split that wrote none has nothing to tell.
    if (whole > 0) dialogs_.messageBox(Decimal(whole) + kSplitDoneTail, kSuccessCaption);
}

}  // namespace korvane::exporting
