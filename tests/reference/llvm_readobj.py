"""llvm-readobj's COFF output read back as nested dicts: "Name {" or
"Name [" opens a block (a list of blocks for names met more than once),
"Key: value" is a field, "Flags [ (0x...)" is the field Flags with the
names below it left out, and RawData dumps are left out."""
import re
import subprocess


FLAGS = re.compile(r"^(\w+) \[ \((0x[0-9A-Fa-f]+)\)$")


def read(path, *options):
    out = subprocess.run(["llvm-readobj", *options, path], capture_output=True, text=True, errors="surrogateescape")
    if out.returncode != 0:
        return None
    root, stack = {}, []
    cur = root
    skipping = 0
    for line in out.stdout.splitlines():
        text = line.strip()
        if skipping:
            skipping += text.endswith("(") - (text == ")")
            continue
        if text.endswith("(") and ":" not in text:
            skipping = 1
            continue
        flags = FLAGS.match(text)
        if flags:
            # "Characteristics [ (0x60000020)" opens a list of the flags' names: the value is the field.
            cur[flags.group(1)] = flags.group(2)
            stack.append(cur)
            cur = {}
        elif text.endswith("{") or text.endswith("["):
            name = text[:-1].strip()
            block = {}
            cur.setdefault(name, []).append(block)
            stack.append(cur)
            cur = block
        elif text in ("}", "]"):
            cur = stack.pop() if stack else root
        elif ":" in text:
            key, _, value = text.partition(":")
            cur[key.strip()] = value.strip()
    return root


def number(text):
    """The number in a field such as "0x1F", "2-CodeView (0x2)" or "2023-05-20 01:52:36 (0x646827E4)"."""
    if text.endswith(")") and "(" in text:
        text = text[text.rindex("(") + 1:-1]
    return int(text.split()[0], 0)
