#include "export/section_export.h"

#include <algorithm>
#include <cstdint>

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

BlockWritten WriteBlockToFile(platform::UserDialogs& dialogs, const LoadedImage& image, const std::string& path,
                              RawRange range, platform::OutputTarget target, ExportProgress* progress) {
    const auto failed = [&](bool everyFile) {
        dialogs.messageBox(kFileIoError, "");
        return everyFile ? BlockWritten::FailsEveryFile : BlockWritten::Failed;
    };
    // Bytes read after the file changed under us may be new ones or the zeros
    // that stand in for lost pages: never passed off as the image's.
    if (!image.imageOpen || BytesChangedSinceOpen(image)) return failed(false);

    // Only the part inside the file is written; a range cut short is still
    // an error, so the user knows the file is incomplete.
    const ByteView& view = image.viewBase;
    const std::uint64_t size = view.size();
    const std::uint64_t inside = range.offset < size ? std::min<std::uint64_t>(range.size, size - range.offset) : 0;
    const std::uint8_t* data = inside ? view.at(range.offset, inside) : nullptr;

    platform::OutputFile file = platform::OutputFile::Create(path, target);
    // Without a progress to show the block goes in one piece.
    const std::uint64_t piece = progress ? kDumpPieceBytes : std::max<std::uint64_t>(inside, 1);
    const bool inPieces = file.isOpen() && inside > piece;
    if (inPieces) progress->start(ExportProgress::Counting::Bytes, static_cast<std::uint32_t>(inside));
    std::uint64_t done = 0;
    while (done < inside) {
        const std::uint64_t n = std::min(piece, inside - done);
        if (!file.write(data + done, n)) break;
        done += n;
        if (done == inside) break;
        // A change seen between pieces makes the rest worthless.
        if (BytesChangedSinceOpen(image)) break;
        if (!progress->advance(static_cast<std::uint32_t>(done))) {
            file.discard();
            progress->finish();
            return BlockWritten::Cancelled;
        }
    }
    if (inPieces) progress->finish();
    const platform::WriteStatus status = file.close();
    if (status.ok() && done == range.size && !BytesChangedSinceOpen(image)) return BlockWritten::Whole;
    return failed(!status.ok() && platform::FailsEveryFileIn(OutputFolder(path), status));
}

void SectionExport::dumpSection(int index) {
    // The popup is only offered on a selected row, so this is a stray command
    // or a header the file is too short to hold; say so rather than ask for
    // a name that could never receive anything.
    const auto range = SectionRawRange(image_, index);
    if (!range) {
        const bool inTable = image_.imageOpen && index >= 0 && index < image_.numberOfSections();
        dialogs_.messageBox(inTable ? kFileIoError : kNoValidSection, "");
        return;
    }
    if (BytesChangedSinceOpen(image_)) {
        dialogs_.messageBox(kFileIoError, "");
        return;
    }

    dialog_.flags = ofn::kSaveFlags;
    dialog_.pathBuffer.clear();
    dialog_.title = kSaveTitle;
    if (!dialog_.filter) dialog_.filter = &FilterBlock();
    if (!RunFileDialog(dialogs_, dialog_, /*save=*/true)) return;

    // The saved name, extension included, is what the next open dialog offers.
    dialog_.pathBuffer = SavePath(dialog_);
    // The user chose the name: a link there is followed, as asked.
    if (WriteBlockToFile(dialogs_, image_, dialog_.pathBuffer, *range, platform::OutputTarget::Chosen, progress_) ==
        BlockWritten::Whole)
        dialogs_.messageBox(kFileSaved, kSuccessCaption);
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
    if (headers == 0 || BytesChangedSinceOpen(image_)) {
        dialogs_.messageBox(kFileIoError, "");
        return;
    }

    const std::string folder = OutputFolder(image_.imagePath);
    const std::uint32_t files = headers + 1;
    std::uint32_t done = 0;
    std::uint32_t whole = 0;
    // False once the split must stop: the user cancelled, the bytes changed
    // and every further file could hold changed bytes, or every further file
    // would only raise its own box for the same full disk or missing folder.
    const auto write = [&](const std::string& name, RawRange range) {
        // The names are fixed and the folder is the image's: whoever made the
        // folder chose what they stand for, so only files of their own are written.
        const BlockWritten written =
            WriteBlockToFile(dialogs_, image_, folder + name, range, platform::OutputTarget::OwnFile);
        whole += written == BlockWritten::Whole ? 1 : 0;
        ++done;
        if (written == BlockWritten::FailsEveryFile) return false;
        if (!image_.imageOpen || BytesChangedSinceOpen(image_)) return false;
        return !progress_ || progress_->advance(done);
    };
    if (progress_) progress_->start(ExportProgress::Counting::Files, files);
    bool goOn = write(kHeaderFileName, RawRange{0, HeaderAreaSize(image_, headers)});
    for (std::uint32_t i = 0; goOn && i < headers; ++i)
        goOn = write("section" + Decimal(i + 1) + ".bin", *ReadRawRange(image_, i));
    if (progress_) progress_->finish();

    if (done == files && headers < declared) dialogs_.messageBox(kFileIoError, "");
    // Only files written whole count; a split that wrote none has nothing to tell.
    if (whole > 0) dialogs_.messageBox(Decimal(whole) + kSplitDoneTail, kSuccessCaption);
}

}  // namespace korvane::exporting
