"""Image.to_dict() is korvane-dump's JSON for the file, key for key, on
every seed and every real PE file of this machine; what korvane-dump refuses,
korvane.open raises with the same message and reason."""
import json

import pytest

import korvane
from conftest import dump_lines, dump_records


def check_against_dump(paths, records):
    opened = 0
    for path, record in zip(paths, records):
        if "error" in record and "peInfo" not in record:
            with pytest.raises(korvane.Error) as caught:
                korvane.open(path)
            assert (caught.value.message, caught.value.detail, caught.value.path) == \
                (record["error"], record.get("reason", ""), path), path
            continue
        image = korvane.open(path)
        got = image.to_dict()
        assert got == record, path
        assert list(got) == list(record), path  # key for key, in order
        json.dumps(got)
        opened += 1
    return opened


def test_every_seed(seed_paths, seed_records):
    assert check_against_dump(seed_paths, seed_records) >= len(seed_paths) // 3


def test_every_real_file(real_paths):
    if not real_paths:
        pytest.skip("no PE files on this machine")
    check_against_dump(real_paths, dump_records(real_paths))


@pytest.mark.parametrize("parts", [["headers"], ["sections"], ["imports"], ["exports"], ["headers", "exports"],
                                   "sections,imports"])
def test_parts_are_only(seed_paths, parts):
    names = parts if isinstance(parts, str) else ",".join(parts)
    some = [p for p in seed_paths if not p.split("/")[-1][0].isdigit()] + seed_paths[:40]
    for path, record in zip(some, dump_records(some, "--only", names)):
        try:
            image = korvane.open(path, parts=parts)
        except korvane.Error:
            assert "error" in record
            continue
        assert image.to_dict() == record, path


def test_resources_alone_are_the_dumps_resources_part(seed_paths):
    image = korvane.open(next(p for p in seed_paths if p.endswith("sample.exe")), parts="resources")
    assert list(image.to_dict()) == ["schemaVersion", "fileName", "fileSize", "resources"]
    assert image.parts == frozenset({"resources"})


def test_bytes_give_what_standard_input_gives(seed_paths):
    """A bytes image's record is korvane-dump's of the same bytes on standard input."""
    for path in [p for p in seed_paths if not p.split("/")[-1][0].isdigit()] + seed_paths[::50]:
        data = open(path, "rb").read()
        line = dump_lines(["-"], stdin=data)[0]
        record = json.loads(line)
        if "peInfo" not in record:
            with pytest.raises(korvane.Error):
                korvane.open(data)
            continue
        assert korvane.open(data).to_dict() == record, path
        assert korvane.open(bytearray(data), name="x.exe").to_dict()["fileName"] == "x.exe"
        # The same as the path's, but for the name.
        by_path = korvane.open(path).to_dict()
        by_path["fileName"] = "-"
        assert by_path == record, path


def test_record_is_the_dumps_line(seed_paths):
    some = seed_paths[:60]
    for path, line in zip(some, dump_lines(some)):
        assert korvane.record(path) == json.loads(line)
