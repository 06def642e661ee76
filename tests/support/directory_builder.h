#pragma once
// The directories beyond the import and export tables as a linker lays them
// out, put into a PeBuilder's image at file offsets: a Rich header whose key
// is its checksum, debug entries and their CodeView records, a CLR header
// and its metadata root.

#include <cstdint>
#include <string>
#include <vector>

#include "support/pe_builder.h"

namespace korvane::test {

// PutRichHeader with the key a linker writes: the checksum of the bytes
// before `at` as the builder has them now (e_lfanew left out) and of the entries.
std::uint64_t PutLinkedRichHeader(PeBuilder& pe, std::uint64_t at, const std::vector<RichEntrySpec>& entries);

// A debug directory entry of `type` at file offset `at`.
void PutDebugEntry(PeBuilder& pe, std::uint32_t at, std::uint32_t type, std::uint32_t size, std::uint32_t rva,
                   std::uint32_t pointer);
// An RSDS CodeView record at file offset `at`; returns its size.
std::uint32_t PutRsds(PeBuilder& pe, std::uint32_t at, const std::string& path);

// The CLR header at file offset `at`, its metadata at `metadataRva`.
void PutClrHeader(PeBuilder& pe, std::uint32_t at, std::uint32_t metadataRva, std::uint32_t metadataSize);
// A CLR metadata root at file offset `at`: "BSJB", version 1.1, "v4.0.30319"
// in 12 bytes, and the five usual stream headers (`count` of them said).
void PutMetadata(PeBuilder& pe, std::uint32_t at, std::uint16_t count = 5, bool lastNameEnds = true);

// A Rich header whose key is its checksum, a debug directory with a
// CodeView record (RSDS) and a POGO entry, two TLS callbacks, and an
// overlay before a certificate table that ends the file; no CLR header.
// .text at RVA 0x1000 (file 0x400), .rdata at 0x2000 (file 0x600 to 0xA00):
// the debug directory at 0x2000, the TLS directory at 0x2040, the CodeView
// record at 0x2100; .rdata is free from 0x2200 (file 0x800).
PeBuilder DirectoriesImage();
// 64-bit: a CLR header and its metadata, TLS callbacks, one of them above 4 GiB.
PeBuilder DirectoriesImage64();

}  // namespace korvane::test
