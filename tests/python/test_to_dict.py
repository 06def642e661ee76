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


def _same(a, b):
    """Equal, and of the same types all through (1, 1.0 and True are == in Python)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(_same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    return a == b or (a != a and b != b)


def test_records_are_what_json_loads_makes_of_the_line(seed_paths):
    some = seed_paths[:60]
    for path, line in zip(some, dump_lines(some)):
        assert _same(korvane.record(path), json.loads(line)), path


@pytest.mark.parametrize("text", [
    '{}', '[]', '{"a":[]}', '[[],{},[[{}]]]', 'null', 'true', 'false', '0', '-0', '7', '"x"',
    '9223372036854775807', '-9223372036854775808', '9223372036854775808', '-9223372036854775809',
    '18446744073709551615', '123456789012345678901234567890',
    '1.5', '-0.0', '1e3', '1E-3', '2.5e+10', '1e400', '-1e400', '0.1', '5e-324',
    r'"\" \\ \/ \b \f \n \r \t"', r'"\u0000\u001f\u007f\u0080\u07ff\u0800\uffff"',
    r'"\ud83d\ude00"', r'"\ud83d"', r'"\ude00"', r'"\ude00\ud83d"', r'"\ud83d\ud83d\ude00"', r'"\ud83dx"',
    r'"\ud83d\u0041"', '"\u00e9\u4e2d\U0001f600"', '"\xff\xfe latin"',
    ' \t\n\r{ "k" : [ 1 , 2 ] , "k" : 3 }\n', '{"b":1,"a":2,"b":3}',
    '{"rows":[{"name":"a","hint":1},{"name":"b","hint":2}]}',
])
def test_dicts_made_in_cxx_are_json_loads_values(text):
    made = korvane._korvane._json_values(text.encode("utf-8", "surrogatepass"))
    assert _same(made, json.loads(text))


@pytest.mark.parametrize("text", [
    '', ' ', '{', '[1,]', '{"a":1,}', '{"a"}', '{1:2}', '01', '1.', '.5', '-', '1e', '+1', 'nul', 'truee',
    '"abc', '"\\x"', '"\\u12"', '"\\u12g4"', '"a\nb"', '"\t"', '[1 2]', '{} {}', 'NaN', 'Infinity',
    '[' * 514 + ']' * 514,
])
def test_text_it_does_not_take_is_left_to_json_loads(text):
    assert korvane._korvane._json_values(text.encode()) is None


def test_nesting_is_taken_to_its_depth():
    deepest = '[' * 513 + ']' * 513
    assert korvane._korvane._json_values(deepest.encode()) == json.loads(deepest)  # lists all through
