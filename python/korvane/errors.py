"""Korvane's refusals as exceptions: one class per kind, grouped as a caller
tests for them (every file that is no PE image is a NotPE, one cut short is
also Truncated), each carrying the viewer's message, the detail korvane-dump
prints beside it, and the path."""


class Error(Exception):
    """A file Korvane did not read: `message` is the viewer's own text,
    `detail` says why as far as can be told (may be empty), `kind` names the
    class, `path` is the path as given (None for bytes)."""

    kind = "Error"

    def __init__(self, message, detail="", path=None):
        super().__init__(message, detail, path)
        self.message = message
        self.detail = detail
        self.path = path

    def __str__(self):
        where = f"{self.path}: " if self.path is not None else ""
        return where + self.message + (f" ({self.detail})" if self.detail else "")


class CannotOpen(Error):
    """The system refused the file, or it is no regular file to read."""


class NotPE(Error):
    """The file is no PE image ("Not a valid PE file!")."""


class Truncated(NotPE):
    """The file ends before its headers do."""


class TooShort(Truncated):
    """Not even a whole DOS header."""


class NtHeadersPastEnd(Truncated):
    """The PE signature at e_lfanew runs past the end of the file."""


class NegativeLfanew(NotPE):
    """e_lfanew has its top bit set."""


class BadSignature(NotPE):
    """No "PE\\0\\0" at e_lfanew."""


class CannotMap(Error):
    """Judged valid, but the file could not be mapped."""


class NotEnoughMemory(Error, MemoryError):
    """Memory ran out while the image was decoded."""


class ChangedWhileRead(Error):
    """Another program wrote or cut the file while it was read: what was read
    of it may be wrong."""


_KINDS = {cls.__name__: cls for cls in (
    Error, CannotOpen, NotPE, TooShort, NtHeadersPastEnd, NegativeLfanew, BadSignature, CannotMap,
    NotEnoughMemory, ChangedWhileRead)}
for _name, _cls in _KINDS.items():
    _cls.kind = _name


def make_error(kind, message, detail="", path=None):
    """The exception of `kind` (a class name above), for the module to raise."""
    return _KINDS.get(kind, Error)(message, detail, path)
