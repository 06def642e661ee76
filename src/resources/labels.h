#pragma once
// The texts of the labels that name the windows' fields, each written once:
// the dialog templates place them, and korvane-dump shows the same texts
// beside its fields, so moving a label in a dialog changes no output.

#include <string_view>

namespace korvane::res::labels {

// The main window: the File Info group and the converter.
inline constexpr std::string_view kFileInfo = "File Info";  // the group's caption
inline constexpr std::string_view kFileName = "File Name:";
inline constexpr std::string_view kFileSize = "File Size:";
inline constexpr std::string_view kOriginalRva = "Original RVA:";
inline constexpr std::string_view kOffset = "Offset:";

// The PE Info page.
inline constexpr std::string_view kMachine = "Machine:";
inline constexpr std::string_view kNumberOfSections = "Number Of Sections:";
inline constexpr std::string_view kSizeOfOptionalHeader = "Size Of Optional Header:";
inline constexpr std::string_view kCharacteristics = "Characteristics:";
inline constexpr std::string_view kEntryPoint = "EntryPoint:";
inline constexpr std::string_view kSectionAlignment = "Section Alignment:";
inline constexpr std::string_view kFileAlignment = "File Alignment:";
inline constexpr std::string_view kSizeOfImage = "Size of Image:";
inline constexpr std::string_view kSizeOfHeaders = "Size of Headers:";
inline constexpr std::string_view kImageBase = "Image Base:";

// The Import Table page's descriptor panel. OriginalFirstThunk's is the
// button beside its field, which opens the thunk window.
inline constexpr std::string_view kDllName = "DllName";
inline constexpr std::string_view kOriginalFirstThunk = "OriginalFirstThunk";
inline constexpr std::string_view kTimeDateStamp = "TimeDateStamp";
inline constexpr std::string_view kForwarderChain = "ForwarderChain";
inline constexpr std::string_view kDescriptorName = "Name";
inline constexpr std::string_view kFirstThunk = "FirstThunk";

// The Export Table page: IMAGE_EXPORT_DIRECTORY's fields.
inline constexpr std::string_view kExportCharacteristics = "Characteristics";
inline constexpr std::string_view kExportTimeDateStamp = "TimeDateStamp";
inline constexpr std::string_view kExportMajorVersion = "MajorVersion";
inline constexpr std::string_view kExportMinorVersion = "MinorVersion";
inline constexpr std::string_view kExportName = "Name";
inline constexpr std::string_view kExportBase = "Base";
inline constexpr std::string_view kExportNumberOfFunctions = "NumberOfFunctions";
inline constexpr std::string_view kExportNumberOfNames = "NumberOfNames";
inline constexpr std::string_view kExportAddressOfFunctions = "AddressOfFunctions";
inline constexpr std::string_view kExportAddressOfNames = "AddressOfNames";
inline constexpr std::string_view kExportAddressOfNameOrdinals = "AddressOfNameOrdinals";

}  // namespace korvane::res::labels
