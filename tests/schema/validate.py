"""Checks korvane-dump output against docs/korvane-dump.schema.json.

    validate.py SCHEMA FILE...

A FILE ending in .json holds one --json document (korvane-dump's array of
file objects, or korvane-dump diff's one object), any other one --ndjson line
per object. Prints each violation; exits 1 if any."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
bad = 0
for path in sys.argv[2:]:
    text = open(path, encoding="utf-8").read()
    if path.endswith(".json"):
        doc = json.loads(text)
        objects = doc if isinstance(doc, list) else [doc]
    else:
        objects = [json.loads(line) for line in text.splitlines()]
    if not objects:
        print(f"{path}: no object")
        bad += 1
    for n, obj in enumerate(objects):
        for error in validator.iter_errors(obj):
            print(f"{path}: object {n}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
            bad += 1
sys.exit(1 if bad else 0)
