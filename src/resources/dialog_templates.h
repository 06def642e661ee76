#pragma once
// Korvane's dialog templates as data: each control's class, id, text, place
// and size in dialog units, and the styles that change how it behaves.

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::res {

enum class ControlKind { Label, Edit, GroupBox, CheckBox, PushButton, TabControl, ListView, Icon };

// The styles Korvane's controls and dialogs use, with their usual values.
namespace style {
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kPopup = 0x80000000;
inline constexpr std::uint32_t kCaption = 0x00C00000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kModalFrame = 0x00000080;     // DS_MODALFRAME
inline constexpr std::uint32_t kSetFont = 0x00000040;        // DS_SETFONT
inline constexpr std::uint32_t kAutoHScroll = 0x00000080;    // ES_AUTOHSCROLL
inline constexpr std::uint32_t kReadOnly = 0x00000800;       // ES_READONLY
inline constexpr std::uint32_t kReport = 0x00000001;         // LVS_REPORT
inline constexpr std::uint32_t kEditLabels = 0x00000200;     // LVS_EDITLABELS
inline constexpr std::uint32_t kShowSelAlways = 0x00000008;  // LVS_SHOWSELALWAYS
inline constexpr std::uint32_t kTabToolTips = 0x00004000;    // TCS_TOOLTIPS
inline constexpr std::uint32_t kAutoCheckBox = 0x00000003;   // BS_AUTOCHECKBOX
inline constexpr std::uint32_t kGroupBoxStyle = 0x00000007;  // BS_GROUPBOX
inline constexpr std::uint32_t kIcon = 0x00000003;           // SS_ICON
}  // namespace style

struct ControlTemplate {
    ControlKind kind;
    int id;
    std::string_view text;
    int x, y, width, height;  // dialog units
    std::uint32_t styles;
    int iconResource = 0;  // for ControlKind::Icon
    // What assistive technology calls the control, where the label beside
    // it (if any) does not name it alone.
    std::string_view accessibleName = {};
};

struct DialogTemplate {
    std::string_view name;
    std::string_view caption;
    int x, y, width, height;  // dialog units
    std::uint32_t styles;
    std::string_view fontFamily;
    int fontPointSize;
    std::vector<ControlTemplate> controls;

    const ControlTemplate* find(int id) const {
        for (const auto& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
};

const DialogTemplate& MainWindowTemplate();     // IDD_KORVANE
const DialogTemplate& PeInfoPageTemplate();     // IDD_TABDLG1
const DialogTemplate& SectionPageTemplate();    // IDD_TABDLG3
const DialogTemplate& ImportPageTemplate();     // IDD_TABDLG4
const DialogTemplate& ExportPageTemplate();     // IDD_TABDLG5
const DialogTemplate& ThunkWindowTemplate();    // IDD_THUNKDLG
const DialogTemplate& AboutBoxTemplate();       // IDD_ABOUTDLG
const DialogTemplate& ResourcePageTemplate();   // IDD_TABDLG6
const DialogTemplate& LayoutPageTemplate();     // IDD_TABDLG7
const DialogTemplate& DirectoryPageTemplate();  // IDD_TABDLG8
const DialogTemplate& SignaturePageTemplate();  // IDD_TABDLG9

// The label that names an edit (its buddy for assistive technology): the
// nearest label or button wholly to its left whose vertical extent overlaps
// the edit's, with no other edit between them. None when nothing stands there.
const ControlTemplate* LabelFor(const DialogTemplate& dialog, const ControlTemplate& edit);

inline constexpr std::string_view kMainCaption = "Korvane v 0.1 by Tesmer";
inline constexpr std::string_view kProductCaption = "Korvane 1.0 by Tesmer";

}  // namespace korvane::res
