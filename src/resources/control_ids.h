#pragma once
// Control and command identifiers, shared by the templates, the code and the tests.

namespace korvane::ids {

inline constexpr int kStatic = -1;  // labels, group boxes, icons

// Main window
inline constexpr int kTabControl = 1003;
inline constexpr int kConverterCheckBox = 1045;
inline constexpr int kOriginalRva = 1121;
inline constexpr int kOffset = 1122;
inline constexpr int kFileName = 1123;
inline constexpr int kFileSize = 1124;

// Menu 102
inline constexpr int kMenu = 102;
inline constexpr int kCmdOpen = 40001;
inline constexpr int kCmdClose = 40002;
inline constexpr int kCmdExit = 40003;
inline constexpr int kCmdAbout = 40004;
// File > Compare with…: a second image beside the open one, and its differences.
inline constexpr int kCmdCompareWith = 40005;

// PE Info page
inline constexpr int kMachine = 1104;
inline constexpr int kNumberOfSections = 1105;
inline constexpr int kSizeOfOptionalHeader = 1106;
inline constexpr int kCharacteristics = 1107;
inline constexpr int kEntryPoint = 1109;
inline constexpr int kSectionAlignment = 1110;
inline constexpr int kFileAlignment = 1111;
inline constexpr int kSizeOfImage = 1112;
inline constexpr int kSizeOfHeaders = 1113;
inline constexpr int kImageBase = 1114;

// Section Headers page
inline constexpr int kSectionList = 1016;
inline constexpr int kSplitButton = 1019;
inline constexpr int kCmdDumpSection = 1011;

// Import Table page
inline constexpr int kDllName = 1115;
inline constexpr int kOriginalFirstThunk = 1116;
inline constexpr int kTimeDateStamp = 1117;
inline constexpr int kForwarderChain = 1118;
inline constexpr int kDescName = 1119;
inline constexpr int kFirstThunk = 1120;
inline constexpr int kThunkButton = 1048;

// Export Table page: the IMAGE_EXPORT_DIRECTORY fields, the DLL name beside
// Name, and the list of exports.
inline constexpr int kExportCharacteristics = 1125;
inline constexpr int kExportTimeDateStamp = 1126;
inline constexpr int kExportMajorVersion = 1127;
inline constexpr int kExportMinorVersion = 1128;
inline constexpr int kExportName = 1129;
inline constexpr int kExportBase = 1130;
inline constexpr int kExportNumberOfFunctions = 1131;
inline constexpr int kExportNumberOfNames = 1132;
inline constexpr int kExportAddressOfFunctions = 1133;
inline constexpr int kExportAddressOfNames = 1134;
inline constexpr int kExportAddressOfNameOrdinals = 1135;
inline constexpr int kExportDllName = 1136;
inline constexpr int kExportList = 1137;

// Directories page: the selected structure's fields.
inline constexpr int kDirectoryFields = 1138;

// Thunk window
inline constexpr int kThunkList = 1049;

// Resources named by number
inline constexpr int kSmallIcon = 112;
inline constexpr int kAboutIcon = 113;
inline constexpr int kConverterCursor = 105;
inline constexpr int kFolderBitmap = 106;

}  // namespace korvane::ids
