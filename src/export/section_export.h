#pragma once
// Writing section data to disk: one section under a name the user gives, or
// the whole file split into a header file and one file per section.

#include <cstdint>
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
    virtual void finish() = 0;
};

// A dump larger than this is written in pieces of it, with the progress
// asked between two pieces; one of this size or smaller goes in one piece.
inline constexpr std::uint32_t kDumpPieceBytes = 4u << 20;

// How the file of one block came out.
enum class BlockWritten {
    Whole,           // every byte on disk, as it is in the image
    Failed,          // "File I/O Error!" shown; another file may do better
    FailsEveryFile,  // "File I/O Error!" shown; every further file in that folder would fail the same way
    Cancelled,       // the user stopped it between two pieces: the partial file is gone, nothing shown
};

// Writes the part of `range` that lies inside the image's view to `path`,
// creating or replacing the file, straight from the mapping; `target` says
// which files the name may stand for. Shows "File I/O Error!" when the file
// cannot be created, the write fails, the range runs past the end of the file
// (the part inside it is written all the same), or the image's bytes changed
// on disk (then nothing is written once the change has been seen). With a
// `progress`, a block of more than kDumpPieceBytes goes in pieces and may be
// cancelled between them.
BlockWritten WriteBlockToFile(platform::UserDialogs& dialogs, const LoadedImage& image, const std::string& path,
                              RawRange range, platform::OutputTarget target, ExportProgress* progress = nullptr);

class SectionExport {
public:
    SectionExport(const LoadedImage& image, FileDialogState& dialog, platform::UserDialogs& dialogs,
                  ExportProgress* progress = nullptr)
        : image_(image), dialog_(dialog), dialogs_(dialogs), progress_(progress) {}

    // Saves the raw data of section header `index` under a name chosen in the
    // save dialog. An index with no readable header is refused before the dialog.
    // A long dump shows the progress and can be cancelled; its file then goes.
    void dumpSection(int index);   // DumpSection
    // Writes ".PE-header" and section1.bin ... sectionN.bin beside the image,
    // then tells how many were written whole. Stops early when the user
    // cancels, the image changes on disk, or a file failed in a way every
    // further one would. Never writes through a link planted under those names.
    void splitFileInSections();    // SplitFileInSections

private:
    const LoadedImage& image_;
    FileDialogState& dialog_;
    platform::UserDialogs& dialogs_;
    ExportProgress* progress_;
};

}  // namespace korvane::exporting
