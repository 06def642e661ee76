#include "image/file_dialog_state.h"

#include <cstring>

namespace korvane {

namespace {

std::vector<std::pair<std::string, std::string>> ParseFilters(const std::string& block) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos < block.size() && block[pos] != '\0') {
        const std::size_t descEnd = block.find('\0', pos);
        if (descEnd == std::string::npos) break;
        const std::size_t patEnd = block.find('\0', descEnd + 1);
        if (patEnd == std::string::npos) break;
        out.emplace_back(block.substr(pos, descEnd - pos), block.substr(descEnd + 1, patEnd - descEnd - 1));
        pos = patEnd + 1;
    }
    return out;
}

}  // namespace

bool RunFileDialog(platform::UserDialogs& dialogs, FileDialogState& state, bool save) {
    platform::FileDialogRequest request;
    request.save = save;
    request.fileMustExist = (state.flags & ofn::kFileMustExist) != 0;
    request.title = state.title;
    if (state.filter) request.filters = ParseFilters(*state.filter);
    request.filterIndex = state.filterIndex == 0 ? 1 : static_cast<int>(state.filterIndex);
    request.initialPath = state.pathBuffer;

    const auto result = dialogs.runFileDialog(request);
    if (!result) return false;

    StoreChosenPath(state, result->path);
    state.filterIndex = static_cast<std::uint32_t>(result->filterIndex);
    return true;
}

void StoreChosenPath(FileDialogState& state, const std::string& path) {
    state.pathBuffer = path;
    const std::size_t slash = state.pathBuffer.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    state.fileOffset = static_cast<std::uint32_t>(nameStart);
    // An extension is what follows the last dot of the file name; a name that
    // only starts with a dot (".profile") has none.
    const std::size_t dot = state.pathBuffer.rfind('.');
    state.fileExtension = (dot != std::string::npos && dot > nameStart) ? static_cast<std::uint32_t>(dot + 1) : 0;
}

}  // namespace korvane
