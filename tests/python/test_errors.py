"""Every refusal a korvane.Error of its kind with the viewer's message, each
check on both sides of its edge; and no input the fuzzer knows, nor any cut
of an image, makes the module fail otherwise."""
import os

import pytest

import korvane
from conftest import SOURCE, dos_stub

NOT_PE = "Not a valid PE file!"

CASES = [
    # (bytes, the class, its kind's detail)
    (dos_stub(64, 63), korvane.TooShort, "shorter than a DOS header (63 bytes)"),
    (dos_stub(0x80000000), korvane.NegativeLfanew, "e_lfanew 80000000 is negative"),
    (dos_stub(0x7FFFFFFF), korvane.NtHeadersPastEnd,
     "the PE signature at e_lfanew 7FFFFFFF runs past the end of the file"),
    (dos_stub(64) + b"PE\0", korvane.NtHeadersPastEnd,
     "the PE signature at e_lfanew 00000040 runs past the end of the file"),
    (dos_stub(64) + b"PE\0\1", korvane.BadSignature, "no PE signature at e_lfanew 00000040"),
]


@pytest.mark.parametrize("data,cls,detail", CASES, ids=[c[1].__name__ + str(len(c[0])) for c in CASES])
def test_each_refusal_is_its_kind(data, cls, detail, tmp_path):
    for source in (data, str(tmp_path / "x")):
        (tmp_path / "x").write_bytes(data)
        with pytest.raises(cls) as caught:
            korvane.open(source)
        e = caught.value
        assert isinstance(e, korvane.NotPE) and isinstance(e, korvane.Error)
        assert (e.message, e.detail, e.kind) == (NOT_PE, detail, cls.__name__)
        assert e.path == (None if isinstance(source, bytes) else source)
        assert str(e).endswith(f"{NOT_PE} ({detail})")


def test_the_edges_accepted():
    """One byte more than each refusal opens: a whole DOS header, a whole signature."""
    image = korvane.open(dos_stub(64) + b"PE\0\0")  # the NT headers past the signature read as zeros
    assert image.FILE_HEADER.Machine == 0 and len(image.sections) == 0 and len(image.imports) == 0
    assert image.to_dict()["peInfo"]["Machine"]["value"] == 0
    with pytest.raises(korvane.NtHeadersPastEnd):
        korvane.open(dos_stub(64, 64))  # a whole DOS header, and e_lfanew at its end
    assert issubclass(korvane.TooShort, korvane.Truncated) and issubclass(korvane.NtHeadersPastEnd,
                                                                        korvane.Truncated)
    assert not issubclass(korvane.BadSignature, korvane.Truncated)


def test_what_cannot_be_opened(tmp_path):
    for path in (tmp_path / "missing.exe", tmp_path):
        with pytest.raises(korvane.CannotOpen) as caught:
            korvane.open(path)  # a path object too
        assert caught.value.message == "Could not open file!" and caught.value.path == str(path)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(korvane.CannotOpen):
        korvane.open(str(fifo))
    record = korvane.record(str(tmp_path / "missing.exe"))
    assert record["error"] == "Could not open file!" and "peInfo" not in record


def test_to_dict_refused_by_the_dump_is_its_kind(tmp_path):
    """to_dict() reads the path again: a file gone or no longer a PE image since the open is refused by its kind."""
    path = tmp_path / "a.exe"
    for after, cls, message in ((lambda: path.unlink(), korvane.CannotOpen, "Could not open file!"),
                                (lambda: path.write_bytes(dos_stub(64) + b"PE\0\1"), korvane.NotPE,
                                 NOT_PE)):
        path.write_bytes((SOURCE / "fuzz/corpus/sample.exe").read_bytes())
        image = korvane.open(str(path), parts="headers")
        after()
        with pytest.raises(cls) as caught:
            image.to_dict()
        assert (type(caught.value), caught.value.message, caught.value.path) == (cls, message, str(path))


def test_out_of_memory_is_its_kind():
    e = korvane.errors.make_error("NotEnoughMemory", "Not enough memory to show this image.")
    assert isinstance(e, MemoryError) and isinstance(e, korvane.Error)
    assert korvane.errors.make_error("Unheard", "x").kind == "Error"


def walk(image):
    """Every value the image holds, as a caller that reads it all would."""
    for header in (image.DOS_HEADER, image.NT_HEADERS, image.FILE_HEADER, image.OPTIONAL_HEADER):
        repr(header)
    for s in image.sections:
        repr(s)
    for dll in image.imports:
        repr(dll)
        for f in dll.functions:
            repr(f)
    if image.exports is not None:
        for e in image.exports.symbols:
            repr(e)
    if image.resources is not None:
        todo = list(image.resources.entries)
        while todo:
            entry = todo.pop()
            repr(entry)
            entry.bytes()
            todo.extend(entry.entries)
    repr(image.version_info)
    image.manifest


def test_every_seed_from_bytes_and_path(seed_paths):
    opened = 0
    for path in seed_paths:
        data = open(path, "rb").read()
        for source in (path, data):
            try:
                image = korvane.open(source)
            except korvane.Error:
                continue
            walk(image)
            opened += 1
    assert opened >= 2 * (len(seed_paths) // 3)


@pytest.mark.parametrize("name", ["sample.exe", "sample64.exe", "exports.dll", "odd_imports.exe",
                                  "truncated_table.exe", "hostile_exports.dll"])
def test_every_cut_of_an_image(name):
    data = open(SOURCE / "fuzz/corpus" / name, "rb").read()
    for size in range(len(data) + 1):
        try:
            image = korvane.open(data[:size])
        except korvane.NotPE:
            continue
        walk(image)
        image.to_dict()
