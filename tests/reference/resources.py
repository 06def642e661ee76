"""The model's resource tree and version information beside pefile's
DIRECTORY_ENTRY_RESOURCE and FileInfo, entry by entry, on every real PE file
of this machine that has resources, read through the korvane Python module.
    python3 resources.py

pefile and the model walk the same three levels; an entry is compared by its
ID or name, and a leaf by its data entry (RVA, size, code page). Version
strings are compared table by table. pefile lists a named entry's name as
UTF-16 decoded text, as the model does."""
import sys

import pe_files

pefile = pe_files.need("pefile")
korvane = pe_files.need("korvane")


def our_tree(image):
    out = []
    if image.resources is None:
        return out

    def key(entry):
        return entry.name if entry.name is not None else entry.id

    for t in image.resources.entries:
        for n in t.entries:
            for lang in n.entries:
                if lang.data is None:
                    continue
                d = lang.data
                out.append((key(t), key(n), lang.id, d.OffsetToData, d.Size, d.CodePage))
    return out


def their_versions(pe):
    tables = []
    for info in getattr(pe, "FileInfo", []) or []:
        for block in info if isinstance(info, list) else [info]:
            for table in getattr(block, "StringTable", []):
                strings = {k.decode("utf-8", "replace"): v.decode("utf-8", "replace") for k, v in table.entries.items()}
                tables.append((table.LangID.decode("ascii", "replace").lower(), strings))
    return tables


def our_versions(image):
    info = image.version_info
    if info is None:
        return []
    return [(key.lower(), dict(strings)) for key, strings in info.string_tables]


def main():
    report = pe_files.Report("resources")
    for path in pe_files.real_pe_files():
        try:
            image = korvane.open(path)
        except korvane.Error:
            continue
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        ours, theirs = our_tree(image), pe_files.pefile_resource_leaves(pe)
        if not ours and not theirs:
            continue
        problems = []
        if ours != theirs:
            missing = [x for x in theirs if x not in ours][:3]
            extra = [x for x in ours if x not in theirs][:3]
            problems.append(f"{len(ours)} leaves against pefile's {len(theirs)}; pefile only {missing}, ours only {extra}")
        if our_versions(image) != their_versions(pe):
            problems.append(f"version strings {our_versions(image)} against pefile's {their_versions(pe)}")
        report.file(path, {"pe32plus": image.OPTIONAL_HEADER.Magic == 0x20B}, problems)
    report.finish()


if __name__ == "__main__":
    main()
