#pragma once
// Opening and closing the one image.

#include <string>

#include "image/file_dialog_state.h"
#include "image/image_views.h"
#include "image/loaded_image.h"
#include "platform/dialogs.h"

namespace korvane {

inline constexpr char kCouldNotOpen[] = "Could not open file!";
inline constexpr char kNotValidPe[] = "Not a valid PE file!";
inline constexpr char kCouldNotMap[] = "Could not map file into memory!";
inline constexpr char kNotEnoughMemory[] = "Not enough memory to show this image.";
inline constexpr char kPe32PlusWarning[] =
    "This is a 64-bit (PE32+) image. Korvane reads every image with the 32-bit layout, "
    "so the values shown for it are not meaningful.";
inline constexpr char kChangedOnDisk[] =
    "The file changed on disk while it was open. Korvane has closed it.";

// Everything an open or close works on, owned by the application.
struct ImageContext {
    LoadedImage& image;
    FileDialogState& dialog;
    platform::UserDialogs& dialogs;
    ImageViews& views;
};

// Asks for a file; only when one is chosen closes the open image, then opens,
// checks, maps and has the views filled. Failures are told by message box.
void OpenImage(ImageContext& ctx);

// The same open with the file already chosen (a file dropped on the window):
// no dialog, but the dialog record is left as the open dialog would have left
// it when returning `path`, then the open image is closed and `path` opened.
void OpenImageFile(ImageContext& ctx, const std::string& path);

// Releases the image and empties every view. Only while an image is open.
void CloseImage(LoadedImage& image, ImageViews& views);

// True when the open image's bytes may no longer be the ones it was opened
// with: the file was written or cut short since, or a read found a page it no
// longer has. Once true it stays true until the image is closed.
bool BytesChangedSinceOpen(const LoadedImage& image);

// Judges bytes already in memory as an image and adopts them as its view:
// the same header checks and copies as an open, without a file. For tools
// that hold the bytes themselves (fuzzing, benchmarks). False when the bytes
// are not a valid PE file; the image is then left closed.
bool AdoptImageBytes(LoadedImage& image, ByteView bytes);

// Opens `path` as the image without any dialog: the part of OpenImage after
// the file has been chosen. Returns the error shown, or empty when the image
// is loaded (a 64-bit image's note is no error). When memory runs out while
// the views are filled, the image is closed, every view emptied, and
// kNotEnoughMemory is the error.
std::string LoadImageFile(ImageContext& ctx, const std::string& path);

}  // namespace korvane
