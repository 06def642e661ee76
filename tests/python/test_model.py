"""The Image's attributes hold the values behind korvane-dump's texts: each
checked against the dump's record on every seed, against pefile on the real
files, and the sequences, parts, buffers and close at their edges."""
import gc
import os
import struct
import threading

import pytest

import korvane
from conftest import SOURCE, dos_stub

SAMPLE = str(SOURCE / "fuzz/corpus/sample.exe")
EXPORTS = str(SOURCE / "fuzz/corpus/exports.dll")

PE_INFO = {"Machine": ("FILE_HEADER", "Machine"), "NumberOfSections": ("FILE_HEADER", "NumberOfSections"),
           "SizeOfOptionalHeader": ("FILE_HEADER", "SizeOfOptionalHeader"),
           "Characteristics": ("FILE_HEADER", "Characteristics"),
           "AddressOfEntryPoint": ("OPTIONAL_HEADER", "AddressOfEntryPoint"),
           "SectionAlignment": ("OPTIONAL_HEADER", "SectionAlignment"),
           "FileAlignment": ("OPTIONAL_HEADER", "FileAlignment"), "SizeOfImage": ("OPTIONAL_HEADER", "SizeOfImage"),
           "SizeOfHeaders": ("OPTIONAL_HEADER", "SizeOfHeaders"), "ImageBase": ("OPTIONAL_HEADER", "ImageBase")}
SECTION_FIELDS = ("VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData", "Characteristics")


def check_headers(image, record):
    for key, (header, field) in PE_INFO.items():
        assert getattr(getattr(image, header), field) == record["peInfo"][key]["value"], key
    assert image.layout == record["headers"]["layout"]
    oh = image.OPTIONAL_HEADER
    assert oh.DllCharacteristics == record["headers"]["DllCharacteristics"]["value"]
    assert oh.NumberOfRvaAndSizes == record["headers"]["NumberOfRvaAndSizes"]["value"]
    assert [(d.VirtualAddress, d.Size) for d in oh.DATA_DIRECTORY] == \
        [(d["VirtualAddress"]["value"], d["Size"]["value"]) for d in record["dataDirectories"]]
    assert (oh.BaseOfData is None) == (image.layout == "PE32+")
    assert image.size == record["fileSize"]["value"]


def check_sections(image, record):
    assert len(image.sections) == len(record["sections"])
    for s, r in zip(image.sections, record["sections"]):
        assert s.Name == r["Name"] and s.Name_bytes.decode("latin-1") == s.Name
        assert [getattr(s, f) for f in SECTION_FIELDS] == [r[f]["value"] for f in SECTION_FIELDS]


def check_imports(image, record):
    imports = image.imports
    assert imports.left_out == (record["imports"]["leftOut"] is not None)
    for item in record["imports"]["dlls"]:
        at = item["descriptorIndex"]
        if at is None or at >= len(imports):
            continue
        dll = imports[at]
        assert dll.name_readable == item["nameReadable"]
        if dll.name_readable:
            assert dll.dll == item["name"] and dll.dll_bytes.decode("latin-1") == dll.dll
        else:
            assert dll.dll is None
        shown = item["descriptor"]
        if shown is None or item["shownDescriptorIndex"] != at:
            continue
        assert [dll.OriginalFirstThunk, dll.TimeDateStamp, dll.ForwarderChain, dll.Name, dll.FirstThunk] == \
            [shown[k]["value"] for k in ("OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name",
                                         "FirstThunk")]
        assert len(dll.functions) == len(shown["thunks"])
        assert dll.functions.left_out == (shown["thunksLeftOut"] is not None)
        size = 8 if image.layout == "PE32+" else 4
        for f, t in zip(dll.functions, shown["thunks"]):
            assert (f.index, f.thunk, f.hint, f.ordinal, f.name_readable) == \
                (t["index"], t["HintNameArray"]["value"], t["hint"], t["ordinal"], t["nameReadable"])
            assert f.iat == t["ImportAddressTable"]["value"]
            assert f.import_by_ordinal == (t["ordinal"] is not None)
            assert f.name == (t["Name"] if t["nameReadable"] and t["ordinal"] is None else None)
            assert f.address == image.OPTIONAL_HEADER.ImageBase + dll.FirstThunk + f.index * size


def check_exports(image, record):
    exports = image.exports
    if record["exports"]["Name"]["value"] is None:
        assert exports is None
        return
    x = record["exports"]
    assert exports.dll == x["DllName"]
    assert [exports.Base, exports.NumberOfFunctions, exports.NumberOfNames, exports.AddressOfNames] == \
        [x[k]["value"] for k in ("Base", "NumberOfFunctions", "NumberOfNames", "AddressOfNames")]
    assert exports.left_out == x["leftOut"]
    assert len(exports.symbols) == len(x["rows"])
    for e, r in zip(exports.symbols, x["rows"]):
        assert (e.ordinal, e.address, e.name_index) == (r["ordinal"], r["rva"]["value"], r["nameIndex"])
        assert e.orphaned == (r["rva"]["text"] == "(orphaned)")
        if e.name_readable:
            assert e.name == r["name"]
        if e.forwarder is not None:
            assert e.forwarder == r["forwarder"] and e.forwarder_bytes.decode("latin-1") == e.forwarder


def test_every_seed_holds_the_dumps_values(seed_paths, seed_records):
    checked = 0
    for path, record in zip(seed_paths, seed_records):
        if "peInfo" not in record:
            continue
        image = korvane.open(path)
        check_headers(image, record)
        check_sections(image, record)
        check_imports(image, record)
        check_exports(image, record)
        checked += 1
    assert checked >= len(seed_paths) // 3


def test_the_real_files_as_pefile_reads_them(real_paths):
    pefile = pytest.importorskip("pefile")
    compared = 0
    for path in real_paths:
        try:
            image = korvane.open(path)
            pe = pefile.PE(path)
        except (korvane.Error, pefile.PEFormatError):
            continue
        assert image.FILE_HEADER.Machine == pe.FILE_HEADER.Machine
        assert image.FILE_HEADER.TimeDateStamp == pe.FILE_HEADER.TimeDateStamp
        assert image.OPTIONAL_HEADER.ImageBase == pe.OPTIONAL_HEADER.ImageBase
        assert image.OPTIONAL_HEADER.CheckSum == pe.OPTIONAL_HEADER.CheckSum
        assert [s.Name_bytes for s in image.sections] == [s.Name.rstrip(b"\0") for s in pe.sections]
        theirs = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
        assert [d.dll_bytes for d in image.imports] == [e.dll for e in theirs]
        for mine, their in zip(image.imports, theirs):
            assert [(f.name_bytes, f.ordinal, f.hint, f.address) for f in mine.functions] == \
                [(i.name, i.ordinal if i.import_by_ordinal else None, i.hint, i.address) for i in their.imports]
        if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
            mine = {(e.ordinal, e.address, e.name_bytes) for e in image.exports.symbols if not e.orphaned}
            assert mine == {(s.ordinal, s.address, s.name) for s in pe.DIRECTORY_ENTRY_EXPORT.symbols}
        if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
            ids = [(e.id, e.name) for e in image.resources.entries]
            assert ids == [(e.id if e.name is None else None, None if e.name is None else str(e.name))
                           for e in pe.DIRECTORY_ENTRY_RESOURCE.entries]
        if hasattr(pe, "VS_FIXEDFILEINFO") and image.version_info is not None:
            fixed = pe.VS_FIXEDFILEINFO[0]
            assert (image.version_info.fixed.FileVersionMS, image.version_info.fixed.FileVersionLS) == \
                (fixed.FileVersionMS, fixed.FileVersionLS)
            theirs = {}
            for info in getattr(pe, "FileInfo", [[]])[0]:
                for table in getattr(info, "StringTable", []):
                    for k, v in table.entries.items():
                        theirs.setdefault(k.decode("utf-8"), v.decode("utf-8"))
            assert image.version_info.strings == theirs, path
        compared += 1
    if not compared:
        pytest.skip("no PE files on this machine that pefile reads")


FIELD_NAMES = {"Win32VersionValue": "Reserved1", "VirtualSize": "Misc_VirtualSize"}
NOT_PEFILES = {"DATA_DIRECTORY", "Name", "Name_bytes"}


def every_field_set():
    """sample.exe with a value of its own in each header and section field
    that real files leave zero or alike."""
    data = bytearray(open(SAMPLE, "rb").read())
    lfanew = int.from_bytes(data[0x3C:0x40], "little")
    struct.pack_into("<II", data, lfanew + 12, 0x7FFF1000, 0x21)  # PointerToSymbolTable, NumberOfSymbols
    optional = lfanew + 24
    struct.pack_into("<HHHH", data, optional + 40, 0x31, 0x32, 0x33, 0x34)  # OS and image versions
    struct.pack_into("<I", data, optional + 52, 0x35)  # Win32VersionValue
    struct.pack_into("<I", data, optional + 64, 0x36)  # CheckSum
    struct.pack_into("<IIIII", data, optional + 72, 0x370000, 0x3800, 0x390000, 0x3A00, 0x3B)  # stack, heap, LoaderFlags
    table = optional + int.from_bytes(data[lfanew + 20:lfanew + 22], "little")
    struct.pack_into("<IIHH", data, table + 24, 0x41, 0x42, 0x43, 0x44)  # relocations and line numbers
    return bytes(data)


def test_every_header_field_as_pefile_names_it(seed_paths, real_paths):
    """Each field of the headers and of each section holds the value pefile
    gives under its name: on every file pefile reads, and on an image whose
    every such field has a value of its own."""
    pefile = pytest.importorskip("pefile")
    crafted = every_field_set()
    readers = [(lambda p=p: (korvane.open(p, parts="headers"), pefile.PE(p, fast_load=True)), p)
               for p in real_paths + seed_paths]
    readers.append((lambda: (korvane.open(crafted), pefile.PE(data=crafted, fast_load=True)), "every field set"))
    compared = 0
    for read, name in readers:
        try:
            image, pe = read()
        except (korvane.Error, pefile.PEFormatError):
            continue
        pairs = [(getattr(image, h), getattr(pe, h), h) for h in ("DOS_HEADER", "FILE_HEADER", "OPTIONAL_HEADER")]
        pairs += [(s, t, f"section {s.Name!r}") for s, t in zip(image.sections, pe.sections)]
        for mine, theirs, where in pairs:
            for field in mine._fields:
                if field in NOT_PEFILES or (field == "BaseOfData" and image.layout == "PE32+"):
                    continue
                assert getattr(mine, field) == getattr(theirs, FIELD_NAMES.get(field, field)), (name, where, field)
        compared += 1
    assert compared >= len(seed_paths) // 4


@pytest.mark.parametrize("seed,part", [("sample.exe", "imports"), ("exports.dll", "exports"),
                                       ("resources.exe", "resources")])
def test_parts_asked_are_read_at_the_open(seed, part, tmp_path):
    """A part named in parts= is decoded during the open: a write to the file
    afterwards leaves it readable, while the same part left for first use is
    then refused as changed."""
    path = tmp_path / seed
    path.write_bytes((SOURCE / "fuzz/corpus" / seed).read_bytes())
    asked = korvane.open(str(path), parts=["headers", part])
    later = korvane.open(str(path), parts="headers")
    expected = repr(getattr(korvane.open(str(path)), part))
    with open(path, "r+b") as f:
        f.seek(0x30)  # in the DOS header's reserved words: no value changes
        f.write(b"\1")
    assert asked.changed and later.changed
    assert repr(getattr(asked, part)) == expected
    with pytest.raises(korvane.ChangedWhileRead):
        getattr(later, part)


def test_resource_levels_in_their_order():
    """The tree's three levels are named from the root down: type, name, language."""
    root = korvane.open(str(SOURCE / "fuzz/corpus/resources.exe")).resources
    entry, seen = root.entries[0], []
    while True:
        seen.append(entry.level)
        if not len(entry.entries):
            break
        entry = entry.entries[0]
    assert seen == ["type", "name", "language"] and entry.data is not None


def test_sequences_at_their_edges():
    functions = korvane.open(SAMPLE).imports[0].functions
    n = len(functions)
    assert functions[n - 1].name == functions[-1].name and functions[-n].name == functions[0].name
    for outside in (n, -n - 1):
        with pytest.raises(IndexError):
            functions[outside]
    assert [f.name for f in functions] == [functions[i].name for i in range(n)]
    assert [f.name for f in functions[::-1]] == [f.name for f in reversed(list(functions))]
    assert functions[n:] == []
    assert not functions.left_out and functions.notice is None
    assert "functions: 2 items" in repr(functions)


def test_values_outlive_their_image():
    dll = korvane.open(SAMPLE).imports[0]
    gc.collect()
    assert dll.functions[0].name == "ExitProcess"


def test_close_ends_every_read():
    with korvane.open(SAMPLE) as image:
        functions = image.imports[0].functions
        first = functions[0]
    assert image.closed and "closed" in repr(image)
    assert first.name == "ExitProcess"  # a value already made stays
    for read in (lambda: functions[0], lambda: image.imports, lambda: image.FILE_HEADER, lambda: image.to_dict()):
        with pytest.raises(ValueError):
            read()
    image.close()


def test_parts_decode_what_is_asked_and_the_rest_on_use():
    image = korvane.open(SAMPLE, parts="headers")
    assert image.parts == frozenset({"headers"})
    assert image.imports[0].dll == "KERNEL32.dll"
    assert korvane.open(SAMPLE, parts=["imports", "exports"]).parts == frozenset({"imports", "exports"})
    for wrong in ("", "header", ["headers", "everything"], ","):
        with pytest.raises(ValueError):
            korvane.open(SAMPLE, parts=wrong)


def test_eight_bit_names_keep_every_byte():
    """A section name of bytes 0x80..0xFF is Latin-1 text, its bytes whole."""
    data = bytearray(open(SAMPLE, "rb").read())
    lfanew = int.from_bytes(data[0x3C:0x40], "little")
    table = lfanew + 24 + int.from_bytes(data[lfanew + 20:lfanew + 22], "little")
    data[table:table + 8] = bytes([0x80, 0xE9, 0xFF, 0x41, 0, 0x42, 0x43, 0x44])
    section = korvane.open(bytes(data)).sections[0]
    assert section.Name_bytes == b"\x80\xe9\xffA" and section.Name == "\x80\xe9\xffA"
    assert korvane.open(bytes(data)).to_dict()["sections"][0]["Name"] == section.Name


def test_buffers_are_read_as_they_were_at_the_open():
    data = bytearray(open(SAMPLE, "rb").read())
    image = korvane.open(data, parts="headers")
    data[:] = bytes(len(data))  # a copy was taken: the image keeps its bytes
    assert image.imports[0].dll == "KERNEL32.dll"
    assert korvane.open(memoryview(bytes(open(SAMPLE, "rb").read()))).FILE_HEADER.Machine == 0x14C
    for wrong in (12, None, ["a"]):
        with pytest.raises(TypeError):
            korvane.open(wrong)
    with pytest.raises(TypeError):
        korvane.open(memoryview(bytes(128)).cast("B", (8, 16))[::2])  # not contiguous


def test_rva_translation_by_both_rules():
    image = korvane.open(SAMPLE)
    assert image.rva_to_offset(0x1000) == 0x400
    assert image.rva_to_offset(0x100000) is None  # past every section
    assert image.loader_rva_to_offset(0x10) == 0x10  # in the headers, as the loader maps them


def test_exports_by_name_ordinal_forwarder_and_orphan():
    x = korvane.open(EXPORTS).exports
    rows = [(e.ordinal, e.name, e.forwarder, e.orphaned) for e in x.symbols]
    assert rows == [(1, "Alpha", None, False), (1, "Alias", None, False), (2, None, None, False),
                    (4, "Beta", None, False), (5, "Fwd", "NTDLL.RtlAllocateHeap", False), (8, "Lost", None, True)]
    assert x.symbols[-1].address is None and x.dll == "TEST.dll" and x.left_out is None
    assert korvane.open(SAMPLE).exports is None


def test_threads_share_one_image():
    """Tables first asked for from many threads at once are decoded once and read alike."""
    for _ in range(20):
        image = korvane.open(EXPORTS, parts="headers")
        seen, errors = [], []

        def read():
            try:
                seen.append((len(image.imports), len(image.exports.symbols), image.resources))
            except Exception as e:  # noqa: BLE001 - any failure is the finding
                errors.append(e)
        threads = [threading.Thread(target=read) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors and len(set(seen)) == 1


def test_changed_on_disk_is_told(tmp_path):
    path = tmp_path / "a.exe"
    path.write_bytes(open(SAMPLE, "rb").read())
    image = korvane.open(str(path), parts="headers")
    assert not image.changed
    with open(path, "r+b") as f:
        f.truncate(2048)
    assert image.changed
    with pytest.raises(korvane.ChangedWhileRead) as caught:
        image.imports
    assert caught.value.message == "The file changed on disk while it was read."


def test_repr_names_the_fields():
    image = korvane.open(SAMPLE)
    assert repr(image.FILE_HEADER).startswith("FileHeader(Machine=332, NumberOfSections=4")
    assert "name='ExitProcess'" in repr(image.imports[0].functions[0])
    assert repr(image).startswith("<korvane.Image ") and "PE32" in repr(image)
    assert "PE32" in repr(korvane.open(dos_stub(64, 64) + b"PE\0\0"))
