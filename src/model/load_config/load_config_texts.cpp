#include "model/load_config/load_config_texts.h"

#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::model::load_config {

namespace {

constexpr std::array<std::string_view, kFields> kNames = {
    "Size",
    "TimeDateStamp",
    "MajorVersion",
    "MinorVersion",
    "GlobalFlagsClear",
    "GlobalFlagsSet",
    "CriticalSectionDefaultTimeout",
    "DeCommitFreeBlockThreshold",
    "DeCommitTotalFreeThreshold",
    "LockPrefixTable",
    "MaximumAllocationSize",
    "VirtualMemoryThreshold",
    "ProcessHeapFlags",
    "ProcessAffinityMask",
    "CSDVersion",
    "DependentLoadFlags",
    "EditList",
    "SecurityCookie",
    "SEHandlerTable",
    "SEHandlerCount",
    "GuardCFCheckFunctionPointer",
    "GuardCFDispatchFunctionPointer",
    "GuardCFFunctionTable",
    "GuardCFFunctionCount",
    "GuardFlags",
    "CodeIntegrityFlags",
    "CodeIntegrityCatalog",
    "CodeIntegrityCatalogOffset",
    "CodeIntegrityReserved",
    "GuardAddressTakenIatEntryTable",
    "GuardAddressTakenIatEntryCount",
    "GuardLongJumpTargetTable",
    "GuardLongJumpTargetCount",
    "DynamicValueRelocTable",
    "CHPEMetadataPointer",
    "GuardRFFailureRoutine",
    "GuardRFFailureRoutineFunctionPointer",
    "DynamicValueRelocTableOffset",
    "DynamicValueRelocTableSection",
    "Reserved2",
    "GuardRFVerifyStackPointerFunctionPointer",
    "HotPatchTableOffset",
    "Reserved3",
    "EnclaveConfigurationPointer",
    "VolatileMetadataPointer",
    "GuardEHContinuationTable",
    "GuardEHContinuationCount",
    "GuardXFGCheckFunctionPointer",
    "GuardXFGDispatchFunctionPointer",
    "GuardXFGTableDispatchFunctionPointer",
    "CastGuardOsDeterminedFailureMode",
    "GuardMemcpyFunctionPointer",
};

constexpr pe::Bit kGuardBits[] = {
    {0x00000100, "CF_INSTRUMENTED"},
    {0x00000200, "CFW_INSTRUMENTED"},
    {0x00000400, "CF_FUNCTION_TABLE_PRESENT"},
    {0x00000800, "SECURITY_COOKIE_UNUSED"},
    {0x00001000, "PROTECT_DELAYLOAD_IAT"},
    {0x00002000, "DELAYLOAD_IAT_IN_ITS_OWN_SECTION"},
    {0x00004000, "CF_EXPORT_SUPPRESSION_INFO_PRESENT"},
    {0x00008000, "CF_ENABLE_EXPORT_SUPPRESSION"},
    {0x00010000, "CF_LONGJUMP_TABLE_PRESENT"},
    {0x00020000, "RF_INSTRUMENTED"},
    {0x00040000, "RF_ENABLE"},
    {0x00080000, "RF_STRICT"},
    {0x00100000, "RETPOLINE_PRESENT"},
    {0x00400000, "EH_CONTINUATION_TABLE_PRESENT"},
    {0x00800000, "XFG_ENABLED"},
    {0x01000000, "CASTGUARD_PRESENT"},
    {0x02000000, "MEMCPY_PRESENT"},
};

constexpr pe::Bit kGuardEntryBits[] = {
    {0x01, "FID_SUPPRESSED"},
    {0x02, "EXPORT_SUPPRESSED"},
    {0x04, "FID_LANGEXCPTHANDLER"},
    {0x08, "FID_XFG"},
};

}  // namespace

std::string_view FieldName(Field field) { return kNames[static_cast<std::size_t>(field)]; }

std::vector<std::string> GuardFlagNames(std::uint32_t flags) {
    constexpr std::uint32_t kStrideMask = 0xFu << kGuardStrideShift;
    std::vector<std::string> names = pe::BitNames(flags & ~kStrideMask, kGuardBits, 8);
    if (const std::uint32_t stride = flags >> kGuardStrideShift) {
        // Before the unknown bits, which always come last.
        const bool unknown = !names.empty() && names.back().rfind("unknown", 0) == 0;
        names.insert(names.end() - (unknown ? 1 : 0), "CF_FUNCTION_TABLE_SIZE_" + Decimal(stride));
    }
    return names;
}

std::vector<std::string> GuardEntryFlagNames(std::uint8_t flags) { return pe::BitNames(flags, kGuardEntryBits, 2); }

std::vector<FieldText> LoadConfigFields(const LoadConfig& c) {
    std::vector<FieldText> fields;
    const bool wide = c.layout == pe::Layout::Pe32Plus;
    for (std::size_t f = 0; f < kFields; ++f) {
        if (!c.values[f]) continue;
        const FieldPlace& place = PlaceOf(static_cast<Field>(f));
        const std::uint64_t v = *c.values[f];
        FieldText field{kNames[f], kNames[f], {}, v, {}};
        AssignHex(field.text, v, wide && place.size64 == 8 ? 16 : 8);
        if (static_cast<Field>(f) == Field::GuardFlags) field.flags = GuardFlagNames(static_cast<std::uint32_t>(v));
        fields.push_back(std::move(field));
    }
    return fields;
}

std::vector<std::string_view> Notices(const LoadConfig& c) {
    std::vector<std::string_view> notices;
    if (c.state != State::Present) return notices;
    if (c.sizeExceedsDirectory) notices.push_back(kSizeExceedsDirectoryText);
    if (c.cutByFile) notices.push_back(kCutByFileText);
    if (c.sizeBeyondKnown && !c.cutByFile) notices.push_back(kSizeBeyondKnownText);
    return notices;
}

std::string_view TableNotice(const Table& t) {
    switch (t.state) {
    case TableState::Unmapped:
        return "(the table's address is not in the image)";
    case TableState::Cut:
        return "(more entries not read: the table runs past the end of the file)";
    case TableState::LimitReached:
        return "(more entries not shown: the table is too large)";
    default:
        return {};
    }
}

std::array<std::string, 2> TableRowTexts(const Table& t, std::size_t i) {
    return {Hex8(t.rvas[i]), i < t.metadata.size() ? Hex8(t.metadata[i]) : std::string()};
}

}  // namespace korvane::model::load_config
