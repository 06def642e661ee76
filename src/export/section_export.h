#pragma once
// Writing section data to disk: one section under a name the user gives, or
// the whole file split into a header file and one file per section.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/file_dialog_state.h"
#include "image/loaded_image.h"
#include "platform/dialogs.h"
#include "platform/file/output_file.h"

namespace korvane::exporting {

inline constexpr char kFileIoError[] = "File I/O Error!";
inline constexpr char kFileSaved[] = "File saved to disk Ok :)";
inline constexpr char kSuccessCaption[] = "Korvane 1.0 by Tesmer";
inline constexpr char kSplitDoneTail[] = " files dumped to the same dir as your target file!";
inline constexpr char kNoValidSection[] = "No valid section selected!";
inline constexpr char kNoSectionsToSplit[] = "No sections to split!";
inline constexpr char kHeaderFileName[] = ".PE-header";
// Asked once a file of a split has failed, beneath "File I/O Error!".
inline constexpr char kGoOnQuestion[] =
    "Go on with the split? Further files that fail the same way will be skipped without a message.";
inline constexpr char kGoOn[] = "Go On";
inline constexpr char kStop[] = "Stop";

// The extension the save dialog's filter `filterIndex` (1-based) stands for:
// the four characters after the '*' that starts the index-th pattern of the
// filter block. Empty for "All Files" (index 4, never scanned) and for an
// index the block has no pattern for.
std::string FilterExtension(const std::string& filterBlock, std::uint32_t filterIndex);

// The save path after the dialog: the chosen name, with the filter's
// extension appended only when the name has none and the filter is not "All Files".
std::string SavePath(const FileDialogState& dialog);

// A byte range of the file as a section header states it.
struct RawRange {
    std::uint32_t offset = 0;  // PointerToRawData
    std::uint32_t size = 0;    // SizeOfRawData
};

// The raw data range of section header `index`, read in the view; no value
// when no image is open, the index is outside the table, or the header does
// not lie wholly inside the file.
std::optional<RawRange> SectionRawRange(const LoadedImage& image, std::int64_t index);

// Section headers the split can use: the first NumberOfSections headers that
// lie wholly inside the file.
std::uint32_t ReadableSectionHeaders(const LoadedImage& image);

// The smallest PointerToRawData (unsigned) over those of the first `headers`
// section headers that have raw data (SizeOfRawData not 0); a pointer of 0
// with data makes it 0. With no such header nothing bounds the header area:
// the whole file (up to 4 GB). 0 when there are no headers.
std::uint32_t HeaderAreaSize(const LoadedImage& image, std::uint32_t headers);

// The folder of the opened image, with its trailing '/'; empty when the path
// names no folder.
std::string OutputFolder(const std::string& imagePath);

// What a long export shows while it runs: a split counts files, a dump the
// bytes of its one file. The export asks after every file or piece.
class ExportProgress {
public:
    enum class Counting { Files, Bytes };
    virtual ~ExportProgress() = default;
    virtual void start(Counting counting, std::uint32_t total) = 0;
    // `done` files or bytes have been written or tried; false when the user asked to stop.
    virtual bool advance(std::uint32_t done) = 0;
    // A split between two pieces of one large file: `done` of its `size`
    // bytes written; false when the user asked to stop.
    virtual bool advanceWithin(std::uint32_t done, std::uint32_t size) = 0;
    virtual void finish() = 0;
};

// A block larger than this is written in pieces of it, with the progress
// asked between two pieces; one of this size or smaller goes in one piece.
inline constexpr std::uint32_t kDumpPieceBytes = 4u << 20;

// How the file of one block came out.
enum class BlockWritten {
    Whole,           // every byte on disk, as it is in the image
    Failed,          // not written whole; another file may do better
    FailsEveryFile,  // not written; every further file in that folder would fail the same way
    Cancelled,       // the user stopped it between two pieces: the partial file is gone
};

// What became of one block's file, and why it was not written whole.
struct BlockOutcome {
    enum class Why {
        None,
        File,      // the file could not be made or written: `status` says why
        CutShort,  // the range runs past the end of the image: only the part inside is written
        Changed,   // the image's bytes changed on disk
    };
    BlockWritten written = BlockWritten::Whole;
    Why why = Why::None;
    platform::WriteStatus status;
    std::uint64_t bytesLeft = 0;  // what the file holds
    std::uint64_t size = 0;       // what the range asked for

    // Two failures of the same kind: a split that goes on skips the rest of them.
    bool sameWay(const BlockOutcome& other) const {
        return written == other.written && why == other.why && status == other.status;
    }
};

// The line beneath "File I/O Error!" for a file `shownName` that failed so:
// the file and the reason, and what was left of it.
std::string FailureDetail(const std::string& shownName, const BlockOutcome& outcome);

// Between two pieces of a block: `done` of `size` bytes written; false stops the block.
using PieceTurn = std::function<bool(std::uint64_t done, std::uint64_t size)>;

// Writes the part of `range` that lies inside the image's view to the file
// `name` in `folder`, creating or replacing it, straight from the mapping;
// `target` says which files the name may stand for. Shows nothing. Not Whole
// when the file cannot be created, the write fails, the range runs past the
// end of the file (the part inside it is written all the same), or the
// image's bytes changed on disk (then nothing is written once the change has
// been seen). With a `turn`, a block of more than kDumpPieceBytes goes in
// pieces and may be stopped between them. With a `checksum`, the bytes
// written are held to it: bytes that differ mark the image changed.
BlockOutcome WriteBlock(const LoadedImage& image, const platform::Folder& folder, const std::string& name,
                        RawRange range, platform::OutputTarget target, const PieceTurn& turn = {},
                        std::optional<std::uint64_t> checksum = std::nullopt);

class SectionExport {
public:
    SectionExport(const LoadedImage& image, FileDialogState& dialog, platform::UserDialogs& dialogs,
                  ExportProgress* progress = nullptr)
        : image_(image), dialog_(dialog), dialogs_(dialogs), progress_(progress) {}

    // Saves the raw data of section header `index` under a name chosen in the
    // save dialog. An index with no readable header is refused before the dialog.
    // A long dump shows the progress and can be cancelled; its file then goes.
    void dumpSection(int index);  // DumpSection
    // Writes ".PE-header" and section1.bin ... sectionN.bin beside the image,
    // into the folder that held it when it was opened, then tells how many
    // were written whole. After a failed file the user chooses to go on,
    // skipping the files that fail the same way, or to stop. Stops early too
    // when the user cancels, the image changes on disk, or a file failed in a
    // way every further one would. Never writes through a link planted under
    // those names. A large file goes in pieces, with the progress between.
    void splitFileInSections();  // SplitFileInSections
    // Dump Section's save, for any range of the file the image holds (a
    // resource's data): the same dialog, checks, pieces and messages.
    void dumpRange(RawRange range);

private:
    const LoadedImage& image_;
    FileDialogState& dialog_;
    platform::UserDialogs& dialogs_;
    ExportProgress* progress_;
};

}  // namespace korvane::exporting
