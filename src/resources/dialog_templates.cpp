#include "resources/dialog_templates.h"

#include "resources/control_ids.h"
#include "resources/labels.h"

namespace korvane::res {

namespace {

using K = ControlKind;
using namespace style;
constexpr std::uint32_t kCV = kChild | kVisible;
constexpr std::uint32_t kLabelStyle = kCV | kGroup;  // SS_LEFT is 0
constexpr std::uint32_t kEditStyle = kCV | kBorder | kTabStop | kAutoHScroll;
constexpr std::uint32_t kGroupStyle = kCV | kGroupBoxStyle;
constexpr std::uint32_t kPageStyle = kChild | kSetFont;
constexpr std::uint32_t kPopupStyle = kPopup | kCaption | kSysMenu | kModalFrame | kSetFont;
constexpr std::string_view kFont = "MS Sans Serif";
constexpr int S = ids::kStatic;

}  // namespace

const DialogTemplate& MainWindowTemplate() {
    static const DialogTemplate t{
        "IDD_KORVANE",
        kMainCaption,
        140,
        80,
        331,
        258,
        kPopupStyle,
        kFont,
        8,
        {
            {K::GroupBox, S, labels::kFileInfo, 5, 6, 318, 32, kGroupStyle},
            {K::Label, S, labels::kFileName, 11, 20, 34, 8, kLabelStyle},
            {K::Label, S, labels::kFileSize, 228, 20, 29, 8, kLabelStyle},
            {K::Edit, ids::kFileName, "", 53, 17, 147, 14, kEditStyle},
            {K::Edit, ids::kFileSize, "", 267, 17, 40, 14, kEditStyle},
            {K::TabControl, ids::kTabControl, "Tab1", 7, 45, 318, 168, kCV | kBorder | kTabToolTips},
            {K::CheckBox, ids::kConverterCheckBox, "RVA-To-Offset", 14, 235, 62, 10, kCV | kAutoCheckBox | kTabStop},
            {K::Edit, ids::kOriginalRva, "", 146, 233, 62, 14, kEditStyle},
            {K::GroupBox, S, "Converter", 7, 220, 317, 33, kGroupStyle},
            {K::Label, S, labels::kOriginalRva, 98, 235, 43, 8, kLabelStyle},
            {K::Label, S, labels::kOffset, 220, 235, 22, 8, kLabelStyle},
            {K::Edit, ids::kOffset, "", 250, 233, 62, 14, kEditStyle},
        }};
    return t;
}

const DialogTemplate& PeInfoPageTemplate() {
    static const DialogTemplate t{"IDD_TABDLG1",
                                  "",
                                  3,
                                  25,
                                  305,
                                  132,
                                  kPageStyle,
                                  kFont,
                                  8,
                                  {
                                      {K::Label, S, labels::kEntryPoint, 10, 17, 35, 8, kLabelStyle},
                                      {K::Label, S, labels::kSectionAlignment, 10, 56, 60, 8, kLabelStyle},
                                      {K::Label, S, labels::kFileAlignment, 10, 75, 46, 8, kLabelStyle},
                                      {K::Label, S, labels::kSizeOfHeaders, 10, 112, 53, 8, kLabelStyle},
                                      {K::Label, S, labels::kSizeOfImage, 10, 94, 46, 8, kLabelStyle},
                                      {K::Edit, ids::kEntryPoint, "", 76, 14, 78, 14, kEditStyle},
                                      {K::Edit, ids::kSectionAlignment, "", 76, 52, 78, 14, kEditStyle},
                                      {K::Edit, ids::kFileAlignment, "", 76, 71, 78, 14, kEditStyle},
                                      {K::Edit, ids::kSizeOfImage, "", 76, 90, 78, 14, kEditStyle},
                                      {K::Edit, ids::kSizeOfHeaders, "", 76, 109, 78, 14, kEditStyle},
                                      {K::Label, S, labels::kImageBase, 10, 37, 40, 8, kLabelStyle},
                                      {K::Edit, ids::kImageBase, "", 76, 33, 78, 14, kEditStyle},
                                      {K::Label, S, labels::kMachine, 161, 17, 30, 8, kLabelStyle},
                                      {K::Label, S, labels::kNumberOfSections, 161, 39, 66, 8, kLabelStyle},
                                      {K::Label, S, labels::kSizeOfOptionalHeader, 161, 59, 67, 17, kLabelStyle},
                                      {K::Label, S, labels::kCharacteristics, 161, 83, 49, 8, kLabelStyle},
                                      {K::Edit, ids::kMachine, "", 234, 14, 66, 12, kEditStyle},
                                      {K::Edit, ids::kNumberOfSections, "", 234, 36, 66, 12, kEditStyle},
                                      {K::Edit, ids::kSizeOfOptionalHeader, "", 234, 58, 66, 12, kEditStyle},
                                      {K::Edit, ids::kCharacteristics, "", 234, 80, 66, 12, kEditStyle},
                                      {K::Label, S, "Optional Header Info:", 10, 1, 68, 8, kLabelStyle},
                                      {K::Label, S, "File Header Info:", 161, 2, 53, 8, kLabelStyle},
                                  }};
    return t;
}

const DialogTemplate& SectionPageTemplate() {
    static const DialogTemplate t{
        "IDD_TABDLG3",
        "",
        3,
        25,
        305,
        132,
        kPageStyle,
        kFont,
        8,
        {
            {K::ListView, ids::kSectionList, "List1", 3, 7, 299, 91, kCV | kBorder | kTabStop | kReport},
            {K::PushButton, ids::kSplitButton, "Split file in sections", 116, 110, 74, 14, kCV | kTabStop},
        }};
    return t;
}

const DialogTemplate& ImportPageTemplate() {
    static const DialogTemplate t{
        "IDD_TABDLG4",
        "",
        3,
        25,
        305,
        132,
        kPageStyle,
        kFont,
        8,
        {
            {K::GroupBox, S, "Image_Import_Descriptor", 127, 1, 171, 126, kGroupStyle},
            {K::Label, S, labels::kDllName, 138, 16, 28, 8, kLabelStyle},
            {K::Label, S, labels::kTimeDateStamp, 138, 52, 52, 8, kLabelStyle},
            {K::Label, S, labels::kForwarderChain, 138, 73, 50, 8, kLabelStyle},
            {K::Label, S, labels::kDescriptorName, 139, 89, 20, 8, kLabelStyle},
            {K::Label, S, labels::kFirstThunk, 138, 107, 34, 8, kLabelStyle},
            {K::Edit, ids::kDllName, "", 214, 14, 76, 12, kEditStyle},
            {K::Edit, ids::kOriginalFirstThunk, "", 214, 32, 76, 12, kEditStyle},
            {K::Edit, ids::kTimeDateStamp, "", 214, 50, 76, 12, kEditStyle},
            {K::Edit, ids::kForwarderChain, "", 214, 68, 76, 12, kEditStyle},
            {K::Edit, ids::kDescName, "", 214, 86, 76, 12, kEditStyle},
            {K::Edit, ids::kFirstThunk, "", 214, 104, 76, 12, kEditStyle},
            {K::PushButton, ids::kThunkButton, labels::kOriginalFirstThunk, 138, 32, 63, 14, kCV | kTabStop},
        }};
    return t;
}

// The directory's fields in two columns of five and Name below them, with
// the DLL name beside its RVA; the list of exports under the group.
const DialogTemplate& ExportPageTemplate() {
    constexpr std::uint32_t kFieldStyle = kEditStyle | kReadOnly;
    static const DialogTemplate t{
        "IDD_TABDLG5",
        "",
        3,
        25,
        305,
        132,
        kPageStyle,
        kFont,
        8,
        {
            {K::GroupBox, S, "Image_Export_Directory", 3, 1, 299, 73, kGroupStyle},
            {K::Label, S, labels::kExportCharacteristics, 8, 11, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportCharacteristics, "", 64, 10, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportTimeDateStamp, 8, 21, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportTimeDateStamp, "", 64, 20, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportMajorVersion, 8, 31, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportMajorVersion, "", 64, 30, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportMinorVersion, 8, 41, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportMinorVersion, "", 64, 40, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportBase, 8, 51, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportBase, "", 64, 50, 44, 10, kFieldStyle},
            // Below Base in the tab order too: the RVA, then the DLL name it leads to.
            {K::Label, S, labels::kExportName, 8, 61, 54, 8, kLabelStyle},
            {K::Edit, ids::kExportName, "", 64, 60, 44, 10, kFieldStyle, 0, "Name (RVA)"},
            {K::Edit, ids::kExportDllName, "", 116, 60, 180, 10, kFieldStyle, 0, "DLL name"},
            {K::Label, S, labels::kExportNumberOfFunctions, 116, 11, 80, 8, kLabelStyle},
            {K::Edit, ids::kExportNumberOfFunctions, "", 198, 10, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportNumberOfNames, 116, 21, 80, 8, kLabelStyle},
            {K::Edit, ids::kExportNumberOfNames, "", 198, 20, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportAddressOfFunctions, 116, 31, 80, 8, kLabelStyle},
            {K::Edit, ids::kExportAddressOfFunctions, "", 198, 30, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportAddressOfNames, 116, 41, 80, 8, kLabelStyle},
            {K::Edit, ids::kExportAddressOfNames, "", 198, 40, 44, 10, kFieldStyle},
            {K::Label, S, labels::kExportAddressOfNameOrdinals, 116, 51, 80, 8, kLabelStyle},
            {K::Edit, ids::kExportAddressOfNameOrdinals, "", 198, 50, 44, 10, kFieldStyle},
            {K::ListView, ids::kExportList, "", 3, 77, 299, 52, kCV | kBorder | kTabStop | kReport},
        }};
    return t;
}

const DialogTemplate& ThunkWindowTemplate() {
    static const DialogTemplate t{
        "IDD_THUNKDLG",
        "",
        0,
        0,
        311,
        130,
        kPopupStyle,
        kFont,
        8,
        {
            {K::ListView, ids::kThunkList, "", 9, 23, 293, 89, kCV | kReport | kEditLabels | kBorder | kTabStop},
            {K::Label, S, "IMAGE_THUNK_DATA", 10, 11, 76, 8, kLabelStyle},
            {K::Label, S, "IMAGE_IMPORT_BY_NAME", 94, 11, 94, 8, kLabelStyle},
            {K::Label, S, "IMAGE_THUNK_DATA", 201, 11, 76, 8, kLabelStyle},
        }};
    return t;
}

const DialogTemplate& AboutBoxTemplate() {
    static const DialogTemplate t{"IDD_ABOUTDLG",
                                  "About..",
                                  0,
                                  0,
                                  186,
                                  105,
                                  kPopupStyle,
                                  kFont,
                                  8,
                                  {
                                      {K::GroupBox, S, kProductCaption, 7, 8, 172, 89, kGroupStyle},
                                      {K::Label, S,
                                       "First version of Korvane: forgive its faults! Thanks to three friends.\n"
                                       "Greetings to two pals and to all in our chat channel.\n"
                                       "Mail comments, ideas, improvements, flames to the address below.",
                                       11, 23, 162, 51, kLabelStyle},
                                      {K::Label, S, "korvane@example.org", 104, 85, 70, 8, kLabelStyle},
                                      {K::Icon, S, "", 11, 74, 20, 20, kCV | kIcon, ids::kAboutIcon},
                                  }};
    return t;
}

const ControlTemplate* LabelFor(const DialogTemplate& dialog, const ControlTemplate& edit) {
    const auto beside = [&edit](const ControlTemplate& c) {
        return c.x + c.width <= edit.x + 2 && c.y < edit.y + edit.height && c.y + c.height > edit.y;
    };
    const ControlTemplate* best = nullptr;
    for (const auto& c : dialog.controls) {
        const bool namesThings = c.kind == ControlKind::Label || c.kind == ControlKind::PushButton;
        if (namesThings && beside(c) && (!best || c.x > best->x)) best = &c;
    }
    // A label with another field between it and the edit names that field.
    for (const auto& c : dialog.controls)
        if (best && &c != &edit && c.kind == ControlKind::Edit && beside(c) && c.x >= best->x + best->width)
            return nullptr;
    return best;
}

// The Resources page: its tree and details are made by the page itself, in
// the page's area.
const DialogTemplate& ResourcePageTemplate() {
    static const DialogTemplate t{"IDD_TABDLG6", "", 3, 25, 305, 132, kPageStyle, kFont, 8, {}};
    return t;
}

// The Layout page: its picture and buttons are made by the page itself.
const DialogTemplate& LayoutPageTemplate() {
    static const DialogTemplate t{"IDD_TABDLG7", "", 3, 25, 305, 132, kPageStyle, kFont, 8, {}};
    return t;
}

// The Directories page: the structures' tree, made by the page itself on
// the left, and the selected one's fields in the list on the right.
const DialogTemplate& DirectoryPageTemplate() {
    static const DialogTemplate t{"IDD_TABDLG8",
                                  "",
                                  3,
                                  25,
                                  305,
                                  132,
                                  kPageStyle,
                                  kFont,
                                  8,
                                  {
                                      {K::ListView, ids::kDirectoryFields, "", 127, 3, 175, 126,
                                       kCV | kBorder | kTabStop | kReport, 0, "Directory fields"},
                                  }};
    return t;
}

// The Signature & Hashes page: its verdict, status and tree are made by the page itself.
const DialogTemplate& SignaturePageTemplate() {
    static const DialogTemplate t{"IDD_TABDLG9", "", 3, 25, 305, 132, kPageStyle, kFont, 8, {}};
    return t;
}

}  // namespace korvane::res
