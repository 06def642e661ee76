#pragma once
// An open image with the section export over it, scripted dialogs and a
// scripted progress: what the tests of Dump Section and the split share.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "export/section_export.h"
#include "pe/number_text.h"
#include "support/image_session.h"
#include "support/other_writer.h"
#include "support/pe_builder.h"

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<ShownMessage>;

inline const ShownMessage kIoError{"File I/O Error!", ""};
inline const ShownMessage kSaved{"File saved to disk Ok :)", "Korvane 1.0 by Tesmer"};

inline ShownMessage SplitDone(int files) {
    return {std::to_string(files) + " files dumped to the same dir as your target file!", "Korvane 1.0 by Tesmer"};
}

// An image whose every byte outside the headers differs from its neighbours,
// so a range written from the wrong place or of the wrong length shows.
inline Bytes Patterned(PeBuilder pe, std::uint64_t size) {
    Bytes bytes = pe.fileSize(size).build();
    const std::uint64_t headersEnd =
        pe.e_lfanew() + 248 + 40 * std::uint64_t{LoadU16(bytes.data() + pe.e_lfanew() + 6)};
    for (std::uint64_t i = headersEnd; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

inline Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// .text, .rdata, .data, each 0x200 bytes from 0x400 on.
inline PeBuilder ThreeSections() {
    PeBuilder pe;
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x180, 0x600, 0x40000040});
    pe.addSection({".data", 0x80, 0x3000, 0x200, 0x800, 0xC0000040});
    return pe;
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class SectionExportTest : public ::testing::Test, public ImageSession {
protected:
    // Opens the image through the open dialog, as the user would, then forgets
    // what the dialogs were asked so far.
    std::string open(const Bytes& bytes, const std::string& name = "image.exe", int filter = 1) {
        imageBytes = bytes;
        const std::string path = dir.write(name, bytes);
        openFile(path, filter);
        EXPECT_TRUE(image.imageOpen);
        dialogs.requests.clear();
        dialogs.messages.clear();
        return path;
    }
    void dump(int index, const std::string& path, int filter) {
        dialogs.choose(path, filter);
        exporter.dumpSection(index);
    }

    exporting::SectionExport exporter{image, dialog, dialogs};
    Bytes imageBytes;
};

// Records what the split reports and answers as a script says.
struct ScriptedProgress : exporting::ExportProgress {
    void start(Counting what, std::uint32_t all) override {
        counting = what;
        total = all;
        ++started;
    }
    bool advance(std::uint32_t done) override {
        advanced.push_back(done);
        if (onAdvance) onAdvance(done);
        return done != stopAfter;
    }
    bool advanceWithin(std::uint32_t done, std::uint32_t size) override {
        within.push_back({done, size});
        return done != stopWithinAfter;
    }
    void finish() override { ++finished; }
    Counting counting = Counting::Files;
    std::uint32_t total = 0, stopAfter = 0, started = 0, finished = 0;
    std::vector<std::uint32_t> advanced;
    std::function<void(std::uint32_t)> onAdvance;
    // Between pieces of one file of a split: bytes done and the file's size.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> within;
    std::uint32_t stopWithinAfter = 0;
};

// The changes are made in this very process, so no lease holds them back:
// the watch's notifications and the lost-page guard are what see them.
class ExportWhileTheFileChanges : public SectionExportTest {
protected:
    ExportWhileTheFileChanges() { image.watchCalls = &kNoLease; }
    ScriptedProgress progress;
    exporting::SectionExport tracked{image, dialog, dialogs, &progress};
};

// Twelve sections of 0x1000 bytes from 0x1000 on: thirteen files.
inline Bytes TwelveSections() {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 12; ++i)
        pe.addSection({".s" + std::to_string(i), 0x1000, 0x1000 * (i + 1), 0x1000, 0x1000 * (i + 1), 0});
    return Patterned(pe, 0xD000);
}

}  // namespace korvane::test
