#pragma once
// Loading and releasing the one image: the file opened and locked, its
// headers read and judged, the file mapped. No dialog and no view here: what
// the user sees of an open is app/open_controller's.

#include <optional>
#include <string>
#include <string_view>

#include "image/loaded_image.h"
#include "pe/open_error.h"

namespace korvane {

inline constexpr char kCouldNotOpen[] = "Could not open file!";
inline constexpr char kNotValidPe[] = "Not a valid PE file!";
inline constexpr char kCouldNotMap[] = "Could not map file into memory!";
inline constexpr char kNotEnoughMemory[] = "Not enough memory to show this image.";
inline constexpr char kChangedOnDisk[] = "The file changed on disk while it was open. Korvane has closed it.";
inline constexpr char kChangesUnseen[] =
    "Korvane cannot watch this file: if another program changes it while it is open, "
    "Korvane will not notice.";

inline constexpr char kWritersUntold[] =
    "Korvane cannot be told when another program writes this file, so some changes made while it is open "
    "may go unnoticed.";

// The viewer's message for a refusal of this kind.
std::string_view OpenErrorMessage(pe::OpenErrorKind kind);

// What a load gave: nothing wrong (the image is open), or why not (it is closed).
struct LoadResult {
    std::optional<pe::OpenError> error;
    explicit operator bool() const { return !error; }
};

// How a loaded file is held. The viewer locks it against other opens and
// watches it (a lease where granted); a reader that many may run at once on
// the same file (korvane-dump) takes no lock, no lease and no watch, keeps no
// writer waiting, and compares the file's stamp instead.
enum class Holding { LockedAndWatched, Shared };

// Opens `path` as the image, which must be closed: opens and locks the file,
// reads the DOS header and the NT headers into the copies, checks the
// signature, decodes the records with the layout the optional header's Magic
// names, and maps the file. NT headers that the file cuts short are read as
// if the missing bytes were zeros; only the signature must be whole. On a refusal the image is
// left closed with fresh (zero) copies, and `imagePath` and `fileSize` say
// what was refused; a file that could not be opened leaves `fileSize` 0.
LoadResult LoadImage(LoadedImage& image, const std::string& path, Holding holding = Holding::LockedAndWatched);

// Judges bytes already in memory as an image and adopts them as its view:
// the same header checks, copies and records as a load, without a file. For
// tools that hold the bytes themselves (fuzzing, benchmarks).
LoadResult AdoptImageBytes(LoadedImage& image, ByteView bytes);

// Releases view, mapping, watch and file, in that order, and clears imageOpen.
void ReleaseImage(LoadedImage& image);

// True when the open image's bytes may no longer be the ones it was opened
// with: the file was written or cut short since, or a read found a page it no
// longer has, or an export found bytes that differ from those it checked, or
// (opened shared) another program had it open for writing at the open. Once
// true it stays true until the image is closed.
bool BytesChangedSinceOpen(const LoadedImage& image);

// Why BytesChangedSinceOpen said so, for a reader that tells it (korvane-dump).
std::string ChangeReason(const LoadedImage& image);

// The File Size field: "%08X", with more digits for a file of 4 GiB or more.
std::string FileSizeText(std::uint64_t size);

}  // namespace korvane
