#pragma once
// The one record behind both the open and the save dialog: the last path and
// the chosen filter carry over between them in both directions.

#include <cstdint>
#include <string>

#include "platform/dialogs.h"

namespace korvane {

namespace ofn {
inline constexpr std::uint32_t kHideReadOnly = 0x00000004;
inline constexpr std::uint32_t kPathMustExist = 0x00000800;
inline constexpr std::uint32_t kFileMustExist = 0x00001000;
inline constexpr std::uint32_t kExplorer = 0x00080000;
inline constexpr std::uint32_t kLongNames = 0x00200000;
inline constexpr std::uint32_t kOpenFlags = kHideReadOnly | kPathMustExist | kFileMustExist | kExplorer | kLongNames;
inline constexpr std::uint32_t kSaveFlags = kOpenFlags & ~kFileMustExist;
}  // namespace ofn

inline constexpr char kOpenTitle[] = "Choose a phile to be analized";
inline constexpr char kSaveTitle[] = "Choose a phile to save your data";

// Four description/pattern pairs, each zero-terminated, one more zero at the end.
// The export code scans this block for its extensions, so order and text are fixed.
inline const std::string& FilterBlock() {
    static const std::string block(
        "Exe Files (*.exe)\0*.exe\0"
        "Dll Files (*.dll)\0*.dll\0"
        "Dump Files (*.dmp)\0*.dmp\0"
        "All Files (*.*)\0*.*\0",
        sizeof(
            "Exe Files (*.exe)\0*.exe\0Dll Files (*.dll)\0*.dll\0Dump Files (*.dmp)\0*.dmp\0All Files (*.*)\0*.*\0"));
    return block;
}
inline constexpr std::uint32_t kAllFilesFilterIndex = 4;

struct FileDialogState {
    std::uint32_t flags = 0;
    std::string title;
    const std::string* filter = nullptr;  // the filter block; set by every open
    std::uint32_t filterIndex = 0;        // 0 at start: the first filter is preselected
    std::string pathBuffer;               // not cut to any length
    std::uint32_t fileOffset = 0;         // where the file name starts in pathBuffer
    std::uint32_t fileExtension = 0;      // where its extension starts, 0 when it has none
};

// Runs the open or save dialog (by `flags`) on the record: offers pathBuffer and
// filterIndex, and on success stores the chosen path, filter and the positions
// of the file name and extension. False when cancelled or failed; nothing changes then.
bool RunFileDialog(platform::UserDialogs& dialogs, FileDialogState& state, bool save);

// Stores `path` as a dialog returning it would: pathBuffer and the positions
// of the file name and extension. The filter index is left alone.
void StoreChosenPath(FileDialogState& state, const std::string& path);

}  // namespace korvane
