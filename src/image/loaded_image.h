#pragma once
// The one open image: its file, its mapping, copies of its headers, and the
// header fields every view reads from those copies.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "image/rva.h"
#include "pe/byte_view.h"
#include "pe/headers.h"
#include "pe/image_headers.h"
#include "pe/layout.h"
#include "platform/file/file.h"
#include "platform/file/file_stamp.h"
#include "platform/file/file_watch.h"
#include "platform/file/output_file.h"

namespace korvane {

// The header copies and records are the judged headers it inherits.
struct LoadedImage : pe::ImageHeaders {
    platform::File fileHandle;
    std::string imagePath;
    // On POSIX one mmap is both the mapping object and its view.
    platform::Mapping mappingHandle;
    // Instead of the mapping, for a small file opened shared: the whole file
    // read at the open. Mapping and unmapping it would cost more than the read,
    // and take the process's address-space lock that other readers' threads wait on.
    std::unique_ptr<std::uint8_t[]> bytesRead;
    std::size_t bytesReadRoom = 0;
    // Notices another program writing or truncating the file while it is open.
    platform::FileWatch fileWatch;
    // The folder that holds the file, as the open found it: the split writes
    // there, whatever is renamed or put in its place later. Not for a file
    // opened shared.
    platform::Folder folder;
    // Instead of the lock and the watch: the file as fstat saw it just after
    // the open, compared with what it says later (korvane-dump).
    std::optional<platform::FileStamp> openStamp;
    // What the watch is made of: the kernel's calls, unless a caller chose others.
    const platform::WatchCalls* watchCalls = &platform::KernelWatchCalls();
    // The user has been told that a file could not be watched, or that not
    // every writer of one is told of; each told once only.
    bool toldUnwatched = false;
    bool toldUntold = false;
    // An export found bytes that differ from the ones it checked before: the
    // file was written by a program nothing told of.
    mutable bool changeSeen = false;
    // Another program had the file open or mapped for writing when it was
    // opened shared (korvane-dump): its bytes may be changing as they are read.
    bool openForWritingElsewhere = false;
    ByteView viewBase;
    // The file's size as the open found it, kept after a refusal too (File Info shows it).
    std::uint64_t fileSize = 0;
    // The file's first bytes as the open read them, in one read: the headers,
    // and mostly the section table, are copied from here.
    std::array<std::uint8_t, 4096> head{};
    std::size_t headSize = 0;
    bool imageOpen = false;
    bool resetting = false;

    // Built from the view when the image is mapped; same answers as RvaToOffset.
    SectionTable sections;

    std::span<const std::uint8_t> headBytes() const { return {head.data(), headSize}; }

    std::optional<std::uint32_t> rvaToOffset(std::uint32_t rva) const { return sections.rvaToOffset(rva); }
    bool rvaToOffset(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
        return sections.rvaToOffset(rva, hint, offset);
    }
};

}  // namespace korvane
