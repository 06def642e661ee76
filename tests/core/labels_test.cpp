// The labels korvane-dump shows are the windows' own: each text is defined
// once (resources/labels.h), the dialog templates place it, and it stands
// where the viewer finds the label of each field.

#include <gtest/gtest.h>

#include <algorithm>

#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "resources/labels.h"

namespace korvane {
namespace {

namespace labels = res::labels;

struct Labelled {
    const res::DialogTemplate& (*dialog)();
    int edit;
    std::string_view label;
};

const Labelled kLabelled[] = {
    {res::MainWindowTemplate, ids::kFileName, labels::kFileName},
    {res::MainWindowTemplate, ids::kFileSize, labels::kFileSize},
    {res::MainWindowTemplate, ids::kOriginalRva, labels::kOriginalRva},
    {res::MainWindowTemplate, ids::kOffset, labels::kOffset},
    {res::PeInfoPageTemplate, ids::kMachine, labels::kMachine},
    {res::PeInfoPageTemplate, ids::kNumberOfSections, labels::kNumberOfSections},
    {res::PeInfoPageTemplate, ids::kSizeOfOptionalHeader, labels::kSizeOfOptionalHeader},
    {res::PeInfoPageTemplate, ids::kCharacteristics, labels::kCharacteristics},
    {res::PeInfoPageTemplate, ids::kEntryPoint, labels::kEntryPoint},
    {res::PeInfoPageTemplate, ids::kSectionAlignment, labels::kSectionAlignment},
    {res::PeInfoPageTemplate, ids::kFileAlignment, labels::kFileAlignment},
    {res::PeInfoPageTemplate, ids::kSizeOfImage, labels::kSizeOfImage},
    {res::PeInfoPageTemplate, ids::kSizeOfHeaders, labels::kSizeOfHeaders},
    {res::PeInfoPageTemplate, ids::kImageBase, labels::kImageBase},
    {res::ImportPageTemplate, ids::kDllName, labels::kDllName},
    {res::ImportPageTemplate, ids::kOriginalFirstThunk, labels::kOriginalFirstThunk},
    {res::ImportPageTemplate, ids::kTimeDateStamp, labels::kTimeDateStamp},
    {res::ImportPageTemplate, ids::kForwarderChain, labels::kForwarderChain},
    {res::ImportPageTemplate, ids::kDescName, labels::kDescriptorName},
    {res::ImportPageTemplate, ids::kFirstThunk, labels::kFirstThunk},
    {res::ExportPageTemplate, ids::kExportCharacteristics, labels::kExportCharacteristics},
    {res::ExportPageTemplate, ids::kExportTimeDateStamp, labels::kExportTimeDateStamp},
    {res::ExportPageTemplate, ids::kExportMajorVersion, labels::kExportMajorVersion},
    {res::ExportPageTemplate, ids::kExportMinorVersion, labels::kExportMinorVersion},
    {res::ExportPageTemplate, ids::kExportName, labels::kExportName},
    {res::ExportPageTemplate, ids::kExportBase, labels::kExportBase},
    {res::ExportPageTemplate, ids::kExportNumberOfFunctions, labels::kExportNumberOfFunctions},
    {res::ExportPageTemplate, ids::kExportNumberOfNames, labels::kExportNumberOfNames},
    {res::ExportPageTemplate, ids::kExportAddressOfFunctions, labels::kExportAddressOfFunctions},
    {res::ExportPageTemplate, ids::kExportAddressOfNames, labels::kExportAddressOfNames},
    {res::ExportPageTemplate, ids::kExportAddressOfNameOrdinals, labels::kExportAddressOfNameOrdinals},
};

TEST(Labels, EachFieldsLabelIsTheDefinedTextTheTemplatePlacesBesideIt) {
    for (const Labelled& l : kLabelled) {
        const res::DialogTemplate& dialog = l.dialog();
        SCOPED_TRACE(std::string(dialog.name) + " " + std::to_string(l.edit));
        const res::ControlTemplate* edit = dialog.find(l.edit);
        ASSERT_NE(edit, nullptr);
        const res::ControlTemplate* label = res::LabelFor(dialog, *edit);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, l.label);
    }
}

TEST(Labels, TheFileInfoGroupIsCaptionedWithTheDefinedText) {
    const res::DialogTemplate& main = res::MainWindowTemplate();
    const auto group = std::find_if(main.controls.begin(), main.controls.end(), [](const res::ControlTemplate& c) {
        return c.kind == res::ControlKind::GroupBox && c.text == labels::kFileInfo;
    });
    EXPECT_NE(group, main.controls.end());
}

}  // namespace
}  // namespace korvane
