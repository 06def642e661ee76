// korvane._korvane: the image model as Python values. The tables are decoded
// with the GIL released, each once, and read from Python through lazy
// sequences, so a million imports cost Python objects only for the rows a
// caller looks at. Bytes from the image's 8-bit strings are str decoded as
// Latin-1 (every byte one character, none lost, as the viewer and the dump's
// JSON show them), with a *_bytes twin holding the bytes themselves.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dump_json.h"
#include "image/image_file.h"
#include "json_values.h"
#include "model/image.h"
#include "model/resources/resource_contents.h"
#include "model/resources/version_info.h"

namespace py = pybind11;

namespace korvane::python {
namespace {

// The same text serves two ways: raised by this module when it sees the change itself, and
// compared in KindOfMessage with what a dump reports. Rewording it on one side alone would turn
// the dump's refusal into the plain "Error" kind.
constexpr char kChangedWhileRead[] = "The file changed on disk while it was read.";

// ---- errors: the classes live in korvane/errors.py, chosen there by kind.

[[noreturn]] void Raise(std::string_view kind, std::string_view message, std::string_view detail,
                        const py::object& path) {
    // make_error returns an exception instance, not a class, so the kind-to-class choice stays in
    // Python. All of this needs the GIL, which is why callers that work with it released carry
    // flags or messages out of that block and call Raise only afterwards.
    const py::object exception = py::module_::import("korvane.errors")
                                     .attr("make_error")(py::str(kind), py::str(message), py::str(detail), path);
    // The type is read from the instance, so an except clause for the class make_error picked will
    // match. error_already_set then takes over the pending Python error and carries it through the
    // C++ frames.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// The names are the vocabulary make_error receives, shared with KindOfMessage below. There is no
// default case: a value outside the enumerators listed falls through to "Error" after the switch.
std::string_view KindName(pe::OpenErrorKind kind) {
    switch (kind) {
    case pe::OpenErrorKind::CannotOpen:
        return "CannotOpen";
    case pe::OpenErrorKind::TooShort:
        return "TooShort";
    case pe::OpenErrorKind::NegativeLfanew:
        return "NegativeLfanew";
    case pe::OpenErrorKind::NtHeadersPastEnd:
        return "NtHeadersPastEnd";
    case pe::OpenErrorKind::BadSignature:
        return "BadSignature";
    case pe::OpenErrorKind::CannotMap:
        return "CannotMap";
    }
    return "Error";
}

// The dump tells its refusals by message only; the kinds they stand for.
std::string_view KindOfMessage(std::string_view message) {
    // The comparison is by whole text, so each constant must match the dump's message exactly; a
    // message with anything added gives "Error". "NotPE" is coarser than the kinds KindName gives,
    // since the message alone does not say which header check failed.
    if (message == kCouldNotOpen) return "CannotOpen";
    if (message == kNotValidPe) return "NotPE";
    if (message == kCouldNotMap) return "CannotMap";
    if (message == kNotEnoughMemory) return "NotEnoughMemory";
    if (message == kChangedWhileRead) return "ChangedWhileRead";
    return "Error";
}

// Latin-1 maps bytes 0 to 255 onto code points of the same number, so decoding cannot fail on
// content and the str has as many characters as there were bytes: byte 0xE9 becomes U+00E9. The
// null check is for a failed allocation.
py::str Latin1(std::string_view s) {
    PyObject* o = PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}
// The model's UTF-8 (resource names and version strings, made from UTF-16) is valid by construction.
py::str Utf8(std::string_view s) {
    // With "replace", a malformed sequence would become U+FFFD instead of raising, so one odd
    // string cannot stop a whole record from being made.
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}
py::bytes Bytes(std::string_view s) { return py::bytes(s.data(), s.size()); }
template <class T>
py::object IntOrNone(bool has, T value) {
    // The value is an ordinary argument, evaluated before `has` is looked at. Callers must
    // therefore pass something that can be read even when it is absent, as file_offset does with
    // value_or(0).
    return has ? py::object(py::int_(value)) : py::object(py::none());
}

// ---- the open image

enum Part : unsigned { kHeaders = 1, kSections = 2, kImports = 4, kExports = 8, kResources = 16, kAll = 31 };
// The one list of names users may write, read by ParseParts and by the image's `parts` property.
// Each bit must be distinct and non-zero: ParseParts uses 0 to mean that no name matched.
constexpr std::pair<const char*, unsigned> kParts[] = {{"headers", kHeaders},
                                                       {"sections", kSections},
                                                       {"imports", kImports},
                                                       {"exports", kExports},
                                                       {"resources", kResources}};

// What one open image owns, shared through StatePtr by the Image object, its sequences and its
// resource entries, so a row sequence stays usable after the Image variable itself is gone. The
// model reads bytes held by just one of `file`, `copy` or `keep`, so those must outlive it.
struct State {
    LoadedImage file;                // a path's open: mapped, unlocked
    std::vector<std::uint8_t> copy;  // a buffer other than bytes, copied once
    py::object keep;                 // a bytes object, read where it lies
    model::Image model;
    // None is also the test for where the image came from: `_dump_json` and the repr both branch
    // on it.
    py::object path = py::none();                       // as given, None for bytes
    std::string openedPath;                             // what the dump opens for to_dict()
    std::string name;                                   // to_dict()'s fileName for bytes
    // Two empty states mean different things. No value asks the dump for everything; a value
    // holding an empty list means parts were named but the dump knows none of them.
    std::optional<std::vector<std::string>> dumpParts;  // to_dict()'s --only; none: all
    // Which tables are decoded at open, not which may be read: a part left out here is still
    // decoded when it is first asked for.
    unsigned parts = kAll;
    // The tables decoded so far (Part bits): asking for one again costs no
    // release of the GIL, which for a small file would cost more than the work.
    std::atomic<unsigned> decoded{0};
    // Kept apart from the model so that the size can still be asked after close(), when the model
    // has been emptied.
    std::uint64_t size = 0;
    // close() sets this holding both `decoding` and the GIL, so a reader needs only one of them:
    // CheckOpen reads it under the GIL, Decoded's inner test reads it under the mutex.
    bool closed = false;
    // The model decodes on first use; one decoder at a time. Taken only with
    // the GIL released, so that no thread holds the GIL while waiting for it.
    std::mutex decoding;

    // Runs when the last holder lets go: the Image, a sequence or a resource entry. An image
    // closed by hand gets here too, so Release must bear being run a second time.
    ~State() { Release(); }
    void Release() {
        // The model goes first because it reads the bytes that the next two steps unmap and free.
        // `decoded` keeps its bits, so after this a set bit no longer means a table is there;
        // `closed` must be tested before it.
        model = model::Image();
        if (file.imageOpen) ReleaseImage(file);
        copy = {};
        closed = true;
    }
    // False for an image opened from bytes or a buffer: there is no mapped file behind it that
    // could change.
    bool Changed() const { return file.imageOpen && BytesChangedSinceOpen(file); }
};
using StatePtr = std::shared_ptr<State>;

void CheckOpen(const State& st) {
    // After Release the model is a default one with nothing in it, so each accessor that touches
    // the model calls this first, or goes through Decoded, which does.
    if (st.closed) throw py::value_error("the image is closed");
}

// A table of the model (`part`), decoded once with the GIL released.
template <class Get>
auto& Decoded(const StatePtr& st, unsigned part, Get get) {
    // Comes before the bit test because the bits survive close(); the other order would hand out a
    // table of the emptied model.
    CheckOpen(*st);
    // A set bit means the decoding has finished, so `get` only returns the reference and neither
    // the mutex nor a release of the GIL is needed.
    if (st->decoded.load() & part) return get(st->model);
    // Python errors cannot be raised while the GIL is released, so the block below records what
    // went wrong here and the raising waits until it ends.
    bool changed = false, outOfMemory = false;
    // Stays null if the image was closed while this thread waited for the mutex, or if decoding
    // ran out of memory. Both cases are raised below before the pointer is used.
    decltype(&get(st->model)) table = nullptr;
    {
        // The order of these two guards matters. Released first and destroyed last, the GIL is
        // never waited for with the mutex held here, and no thread holding the GIL waits for the
        // mutex. Swapping them would let one thread hold the GIL while waiting for a decoder that
        // needs it.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(st->decoding);
        try {
            // Tested again under the mutex: close() may have got in between the first check and
            // this point, and the model would then be empty.
            if (!st->closed) {
                table = &get(st->model);
                // Set only after `get` has returned. If it throws, the bit stays clear and the
                // next request tries the decoding again.
                st->decoded |= part;
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        // Asked after the decoding, so that a change made while the table was being read is
        // noticed, and still under the mutex, so that close() cannot unmap the file during the
        // question.
        changed = st->Changed();
    }
    if (outOfMemory) Raise("NotEnoughMemory", kNotEnoughMemory, "", st->path);
    if (changed) Raise("ChangedWhileRead", kChangedWhileRead, "what was read of it may be wrong", st->path);
    // Between giving up the mutex and getting the GIL back, another thread may have closed the
    // image. The table pointer may then be null or point into a model that has been replaced, so
    // this check must stand directly before the dereference.
    CheckOpen(*st);
    return *table;
}

// This and the two functions below return references into the model itself, good until Release.
// close() releases with the GIL held, so a caller may use the reference as long as it does not
// give up the GIL; after doing so it must ask again.
const imports::ImportDirectory& Imports(const StatePtr& st) {
    return Decoded(st, kImports,
                   [](const model::Image& m) -> const imports::ImportDirectory& { return m.importDirectory(); });
}
const exports::ExportTable& Exports(const StatePtr& st) {
    return Decoded(st, kExports, [](const model::Image& m) -> const exports::ExportTable& { return m.exports(); });
}
const model::resources::Tree& Resources(const StatePtr& st) {
    return Decoded(st, kResources,
                   [](const model::Image& m) -> const model::resources::Tree& { return m.resources(); });
}

// ---- records: small value classes, each with its fields in _fields for repr.

py::object ReprOf(const py::object& self) {
    // Works from the Python side: it reads the class's `_fields` and gets each attribute by name,
    // so properties computed by a lambda show as well as plain members. An NtHeaders record with
    // signature 0x4550 reads "NtHeaders(Signature=17744)". A nested sequence shows only its own
    // short repr, not its rows.
    const py::object type = py::type::of(self);
    std::string text = type.attr("__name__").cast<std::string>() + "(";
    bool first = true;
    for (const py::handle field : type.attr("_fields")) {
        if (!first) text += ", ";
        first = false;
        text += field.cast<std::string>() + "=" + py::repr(self.attr(field)).cast<std::string>();
    }
    return py::str(text + ")");
}

// Registers a class and attaches `_fields` and the repr. Every name in `fields` must also be
// defined as a property by the caller's chain, or repr raises AttributeError when first used. A
// property missing from `fields` still works but is not shown, as with the *_bytes twins.
template <class T, class... Extra>
py::class_<T, Extra...> Record(py::module_& m, const char* name, std::vector<const char*> fields) {
    py::class_<T, Extra...> c(m, name);
    py::tuple names(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) names[i] = py::str(fields[i]);
    c.attr("_fields") = names;
    c.def("__repr__", [](const py::object& self) { return ReprOf(self); });
    return c;
}

// `index` is the entry's position in the header's directory array, which is also what picks
// `name`; the other two are as the header gives them.
struct DataDirectory {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t virtualAddress = 0, size = 0;
};

// Derives from the model's header so that the bindings can name the base's members directly.
// `layout` is carried along because BaseOfData exists in only one of the layouts, and the binding
// must know which one it has.
struct OptionalHeader : pe::OptionalHeader {
    pe::Layout layout = pe::Layout::Pe32;
    std::vector<DataDirectory> dataDirectories;
};

struct NtHeadersRecord {
    std::uint32_t signature = 0;
};

// A copy of one import row, holding nothing of the image, so it stays readable after close(). The
// object members are None where the row has no such value; `thunk` is the raw table entry,
// `address` is computed in MakeFunction.
struct Function {
    std::size_t index = 0;
    py::object name, nameBytes, ordinal, hint, iat;
    std::uint64_t thunk = 0, address = 0;
    bool byOrdinal = false, nameReadable = true;
};

class Sequence;

// The descriptor is copied in, while `functions` is a lazy sequence holding the State. Keeping an
// ImportedDll therefore keeps the image's bytes alive until close().
struct ImportedDll {
    py::object dll, dllBytes;
    bool nameReadable = false;
    std::uint64_t offset = 0;
    imports::Descriptor d;
    py::object functions;
};

// Three cases share `name` being None: no name at all (nameIndex is None too), a name that could
// not be read (nameIndex is set, nameReadable false), and an orphaned name has its own flag and no
// address.
struct Export {
    std::uint64_t ordinal = 0;
    py::object address, name, nameBytes, forwarder, forwarderBytes, nameIndex;
    bool orphaned = false, nameReadable = true;
};

struct ExportDirectory {
    exports::Directory d;
    py::object dll, dllBytes, symbols, leftOut;
};

struct ResourceData {
    model::resources::DataEntry e;
};

// Keeps the State and its own index in the tree so that bytes() can go back for the leaf's content
// on request. Making the row thus copies no resource data, whatever the resource's size.
struct ResourceEntry {
    StatePtr st;
    std::size_t index = 0;
    py::object level, id, name, typeName, problem, entries, data;
    bool nameReadable = true;
    std::uint32_t offset = 0;
};

struct ResourceDirectory {
    model::resources::DirectoryHeader root;
    std::uint64_t offset = 0;
    py::object entries;
    bool leftOut = false;
};

struct FixedFileInfo {
    model::resources::FixedFileInfo f;
};

// `stringTables` keeps every table with its key, in file order; `strings` is all of them merged
// into one dict for the common lookup.
struct VersionInfo {
    py::object fixed, fileVersion, productVersion, stringTables, strings, translations;
    bool damaged = false;
};

// ---- lazy sequences over the model's tables

enum class Rows { Sections, Dlls, Functions, Exports, ResourceEntries };

// A window of `count_` rows starting at row `first_` of one table. It stores numbers and the
// State, never pointers into the model, and makes a row anew at each access: taking the same index
// twice gives two separate objects. Nothing is cached, so walking a long table leaves no rows
// behind.
class Sequence {
public:
    Sequence(StatePtr st, Rows rows, std::size_t first, std::size_t count, std::size_t context = 0,
             py::object notice = py::none())
        : st_(std::move(st)),
          rows_(rows),
          first_(first),
          count_(count),
          context_(context),
          notice_(std::move(notice)) {}

    std::size_t size() const { return count_; }
    // A negative index counts from the end: with 5 rows, -1 becomes 4, while -6 becomes -1 and is
    // refused. The bounds come first, then the open check. The IndexError also ends a Python for
    // loop, because the class defines no iterator of its own and Python then counts up from 0.
    py::object item(std::ptrdiff_t i) const {
        if (i < 0) i += static_cast<std::ptrdiff_t>(count_);
        if (i < 0 || static_cast<std::size_t>(i) >= count_) throw py::index_error("index out of range");
        CheckOpen(*st_);
        // Turns the caller's index into a table row. A resource directory whose children start at
        // entry 10 has first_ 10, so its item 2 is tree entry 12.
        return Make(first_ + static_cast<std::size_t>(i));
    }
    py::list slice(const py::slice& s) const {
        std::size_t start = 0, stop = 0, step = 0, n = 0;
        // Python's own slice arithmetic, clipped to count_. False means a Python error is already
        // set, for example for a step of zero.
        if (!s.compute(count_, &start, &stop, &step, &n)) throw py::error_already_set();
        py::list out(n);
        // A negative step arrives as a huge unsigned number and works by wrapping round: for
        // [::-1] over 5 rows start is 4 and step is 2^64-1, so k=1 gives 3 and k=4 gives 0. The
        // rows are made here, at once; a slice is a plain list, not another lazy window.
        for (std::size_t k = 0; k < n; ++k) out[k] = item(static_cast<std::ptrdiff_t>(start + k * step));
        return out;
    }
    // Something past the model's limits (or the file's end) was left out; the notice says what.
    bool leftOut() const { return !notice_.is_none(); }
    const py::object& notice() const { return notice_; }
    const char* kind() const {
        // Used by the repr only. The default stands for ResourceEntries, so a new kind of row
        // needs its own case here and in Make.
        switch (rows_) {
        case Rows::Sections:
            return "sections";
        case Rows::Dlls:
            return "imports";
        case Rows::Functions:
            return "functions";
        case Rows::Exports:
            return "exports";
        default:
            return "resources";
        }
    }

private:
    py::object Make(std::size_t at) const;

    StatePtr st_;
    Rows rows_;
    // `context_` matters only for Functions, where it is the index of the DLL whose thunks are
    // listed; the others leave it 0.
    std::size_t first_, count_, context_;
    py::object notice_;
};

// `address` is built from the image base, the descriptor's FirstThunk and the row times the slot
// size. With base 0x400000, FirstThunk 0x2000, row 3 and 4-byte slots it is 0x40200C. It is
// computed for each row, also where `iat`, read from the table, is None.
py::object MakeFunction(const State& st, const imports::ImportedDll& dll, std::size_t row) {
    const imports::ThunkRowValues& v = dll.thunks.values[row];
    Function f;
    f.index = row;
    f.thunk = v.entry;
    f.byOrdinal = v.byOrdinal;
    f.nameReadable = v.nameReadable;
    // The names table is read only for a row imported by name whose name was readable; otherwise
    // `name` and `name_bytes` are both None, and `import_by_ordinal` and `name_readable` tell
    // which reason applies.
    const bool named = !v.byOrdinal && v.nameReadable;
    f.name = named ? py::object(Latin1(dll.thunks.names[row])) : py::none();
    f.nameBytes = named ? py::object(Bytes(dll.thunks.names[row])) : py::none();
    f.ordinal = IntOrNone(v.byOrdinal, v.ordinal);
    f.hint = IntOrNone(v.hasHint, v.hint);
    f.iat = IntOrNone(v.hasAddress, v.address);
    // As pefile gives it: the virtual address of the function's address-table slot.
    f.address = st.model.nt().optional.imageBase + dll.descriptor.firstThunk +
                std::uint64_t{row} * st.model.nt().traits().thunkSize;
    return py::cast(std::move(f));
}

py::object MakeDll(const StatePtr& st, std::size_t at) {
    // Asked for afresh at each row instead of being stored in the sequence, so a closed image
    // raises here and no stale reference is followed.
    const imports::ImportedDll& dll = Imports(st).dlls[at];
    ImportedDll d;
    d.nameReadable = dll.nameReadable;
    d.dll = dll.nameReadable ? py::object(Latin1(dll.name)) : py::none();
    d.dllBytes = dll.nameReadable ? py::object(Bytes(dll.name)) : py::none();
    d.offset = dll.offset;
    d.d = dll.descriptor;
    // Passes the DLL's own index as the context, by which Sequence::Make finds this DLL again. The
    // functions themselves are not made until someone indexes the sequence, and the notice is set
    // when the thunk list was cut short.
    d.functions = py::cast(
        Sequence(st, Rows::Functions, 0, dll.thunks.size(), at,
                 dll.thunks.leftOut ? py::object(py::str(imports::kEntriesLeftOutText)) : py::object(py::none())));
    return py::cast(std::move(d));
}

py::object MakeExport(const exports::ExportTable& table, std::size_t at) {
    const exports::Export& e = table.row(at);
    Export x;
    x.ordinal = e.ordinal();
    x.orphaned = e.orphaned();
    // An orphaned row has no address to give, so it is None; a real address of 0 would be the
    // number 0.
    x.address = IntOrNone(!e.orphaned(), e.rva);
    const exports::TextAt name = e.name();
    // `made` marks a text that is not to be passed on as the file's own: the name is then given as
    // None and reported unreadable. The forwarder below follows the same rule.
    x.nameReadable = !name.made;
    const bool named = e.nameIndex != exports::Export::kNoName && !name.made;
    x.name = named ? py::object(Latin1(table.name(e))) : py::none();
    x.nameBytes = named ? py::object(Bytes(table.name(e))) : py::none();
    // Given even when the name's text could not be read, so that a caller can tell an unreadable
    // name from an export without one.
    x.nameIndex = IntOrNone(e.nameIndex != exports::Export::kNoName, e.nameIndex);
    // A row can be a forwarder and still show None here, when its forwarder text is not readable
    // from the file.
    const bool forwards = e.isForwarder() && !e.forwarderStart().made;
    x.forwarder = forwards ? py::object(Latin1(table.forwarder(e))) : py::none();
    x.forwarderBytes = forwards ? py::object(Bytes(table.forwarder(e))) : py::none();
    return py::cast(std::move(x));
}

// The null for the remaining values becomes None in MakeResourceEntry, so `problem` can be tested
// for truth from Python.
const char* ProblemName(model::resources::Problem p) {
    switch (p) {
    case model::resources::Problem::PastEnd:
        return "past end";
    case model::resources::Problem::Loop:
        return "loop";
    case model::resources::Problem::TooDeep:
        return "too deep";
    default:
        return nullptr;
    }
}

py::object MakeResourceEntry(const StatePtr& st, std::size_t at) {
    using namespace model::resources;
    // The tree is one flat array: an entry's children are the run of childCount entries from
    // firstChild, which is what lets a plain (first, count) sequence stand for any directory in
    // it.
    const Tree& tree = Resources(st);
    const Entry& e = tree.entries[at];
    ResourceEntry r;
    r.st = st;
    r.index = at;
    // Indexed by the numeric value of the entry's level, so the order here must stay that of the
    // Level enumerators.
    static constexpr const char* kLevels[] = {"type", "name", "language"};
    r.level = py::str(kLevels[static_cast<int>(e.level)]);
    r.id = IntOrNone(!e.named, e.id);
    // An entry has an id or a name, never both: id is None when it is named. A named entry whose
    // text could not be read has both None, with name_readable false.
    r.name = e.named && e.nameReadable ? py::object(Utf8(e.name)) : py::none();
    r.nameReadable = e.nameReadable;
    // Looked up only for numbered entries at the top level. The same number further down is a
    // resource's own id or a language, where a type's name would be misleading.
    const std::string_view type = e.level == Level::Type && !e.named ? TypeName(e.id) : std::string_view();
    r.typeName = type.empty() ? py::object(py::none()) : py::object(py::str(std::string(type)));
    const char* problem = ProblemName(e.problem);
    r.problem = problem ? py::object(py::str(problem)) : py::object(py::none());
    r.offset = e.entryOffset;
    // Count 0 unless the entry is a directory, so a leaf gets an empty sequence, not None, and a
    // caller can recurse over `entries` without asking what kind of entry it has.
    r.entries = py::cast(Sequence(st, Rows::ResourceEntries, e.firstChild, e.directory ? e.childCount : 0));
    r.data = e.data ? py::cast(ResourceData{*e.data}) : py::object(py::none());
    return py::cast(std::move(r));
}

// The only place where a row number meets a table. Imports, Exports and Resources go through
// Decoded and so check again that the image is open; the rows they make are new objects each time.
py::object Sequence::Make(std::size_t at) const {
    switch (rows_) {
    case Rows::Sections:
        return py::cast(st_->model.section(static_cast<std::uint32_t>(at)));
    case Rows::Dlls:
        return MakeDll(st_, at);
    case Rows::Functions:
        return MakeFunction(*st_, Imports(st_).dlls[context_], at);
    case Rows::Exports:
        return MakeExport(Exports(st_), at);
    default:
        return MakeResourceEntry(st_, at);
    }
}

// ---- the Image

class Image {
public:
    // Holds nothing but the shared State, so copies of an Image are the same open image and
    // closing one closes them all.
    explicit Image(StatePtr st) : st_(std::move(st)) {}
    const StatePtr& state() const { return st_; }

    // The header records are values handed to Python, so a header taken before close() can still
    // be read after it; only asking for a new one raises.
    py::object dosHeader() const {
        CheckOpen(*st_);
        return py::cast(st_->model.headers().dos);
    }
    NtHeadersRecord ntHeaders() const {
        CheckOpen(*st_);
        return {st_->model.nt().signature};
    }
    pe::FileHeader fileHeader() const {
        CheckOpen(*st_);
        return st_->model.nt().file;
    }
    OptionalHeader optionalHeader() const {
        CheckOpen(*st_);
        const pe::NtHeaders& nt = st_->model.nt();
        OptionalHeader o;
        // Assigns just the base part, all the plain header fields in one go; the two members added
        // by the derived struct are filled in separately below.
        static_cast<pe::OptionalHeader&>(o) = nt.optional;
        o.layout = nt.layout;
        // One record for each directory the model read, which may be fewer than
        // NumberOfRvaAndSizes claims. The index also picks the title, so the table of names must
        // be at least as long as this array.
        for (std::uint32_t i = 0; i < nt.dataDirectories.size(); ++i)
            o.dataDirectories.push_back({i, std::string(pe::kDataDirectoryNames[i].title),
                                         nt.dataDirectories[i].virtualAddress, nt.dataDirectories[i].size});
        return o;
    }
    Sequence sections() const {
        CheckOpen(*st_);
        const std::uint32_t count = st_->model.sectionCount();
        // The file header states one count and the model holds the sections it could read. A
        // header saying 10 with 7 read gives a sequence of 7 and the notice; the stated number
        // stays visible in FILE_HEADER.
        const bool cut = count < st_->model.nt().file.numberOfSections;
        return Sequence(
            st_, Rows::Sections, 0, count, 0,
            cut ? py::object(py::str("(the section table runs past the end of the file)")) : py::object(py::none()));
    }
    Sequence imports() const {
        // An image without imports gives an empty sequence, where exports() and resources() below
        // give None when their directory is absent.
        const imports::ImportDirectory& dir = Imports(st_);
        return Sequence(st_, Rows::Dlls, 0, dir.dlls.size(), 0,
                        dir.leftOut ? py::object(py::str(imports::kImportsLeftOutText)) : py::object(py::none()));
    }
    py::object exports() const {
        const exports::ExportTable& table = Exports(st_);
        // Separates "no export directory" from one that is present but lists nothing; the latter
        // still gives a record, with an empty `symbols`.
        if (!table.present()) return py::none();
        ExportDirectory x;
        x.d = *table.directory();
        x.dll = Latin1(table.dllName());
        x.dllBytes = Bytes(table.dllName());
        const std::string_view leftOut = table.leftOut();
        // The same text or None goes into the directory record and, as the notice, into its
        // sequence, so both tell alike whether rows are missing.
        x.leftOut = leftOut.empty() ? py::object(py::none()) : py::object(py::str(std::string(leftOut)));
        x.symbols = py::cast(Sequence(st_, Rows::Exports, 0, table.rowCount(), 0, x.leftOut));
        return py::cast(std::move(x));
    }
    py::object resources() const {
        const model::resources::Tree& tree = Resources(st_);
        if (!tree.present) return py::none();
        ResourceDirectory r;
        r.root = tree.root;
        r.offset = tree.rootOffset;
        r.leftOut = tree.leftOut;
        // The root's children lie at the start of the flat array, hence first row 0 with rootCount
        // rows; everything deeper is reached through each entry's own `entries`.
        r.entries = py::cast(Sequence(
            st_, Rows::ResourceEntries, 0, tree.rootCount, 0,
            tree.leftOut ? py::object(py::str(model::resources::kEntriesLeftOutText)) : py::object(py::none())));
        return py::cast(std::move(r));
    }

    // The first leaf of `type` in tree order (its first name, first language) whose bytes are whole.
    std::optional<std::span<const std::uint8_t>> firstLeaf(std::uint16_t type) const {
        using namespace model::resources;
        // Returns a view of the image's bytes, not a copy. No value means there is no such type,
        // or that none of its leaves lies whole in the file.
        const Tree& tree = Resources(st_);
        for (const Entry& t : tree.types()) {
            // Does not stop at the first match: if the tree lists the same type id twice and the
            // first has no whole leaf, the search goes on with the second.
            if (t.named || t.id != type || !t.directory) continue;
            // Normally the leaves are one level below the name entries. An entry that holds data
            // directly is wrapped as a run of one, so the inner loop treats it as its own leaf. A
            // leaf whose bytes cannot be had is passed over for the next.
            for (const Entry& n : tree.children(t))
                for (const Entry& leaf : n.directory ? tree.children(n) : std::span<const Entry>(&n, 1))
                    if (leaf.data)
                        if (const auto bytes = LeafBytes(st_->model, leaf)) return bytes;
        }
        return std::nullopt;
    }
    py::object versionInfo() const {
        using namespace model::resources;
        const auto bytes = firstLeaf(kVersionType);
        if (!bytes) return py::none();
        // Declared outside the block so that the decoded result outlives it. Decoding touches no
        // Python object and may run without the GIL; the dicts and lists below may not.
        model::resources::VersionInfo v;
        {
            py::gil_scoped_release unlocked;
            v = DecodeVersionInfo(*bytes);
        }
        VersionInfo out;
        out.damaged = v.damaged;
        out.fixed = v.fixed ? py::cast(FixedFileInfo{*v.fixed}) : py::object(py::none());
        // The version texts depend on the fixed block's signature being valid. The raw block is
        // still handed over in `fixed` when it is not, so nothing is hidden from a caller who
        // wants the numbers.
        const bool versioned = v.fixed && v.fixed->signatureValid();
        out.fileVersion = versioned ? py::object(py::str(VersionText(v.fixed->fileVersionMS, v.fixed->fileVersionLS)))
                                    : py::object(py::none());
        out.productVersion =
            versioned ? py::object(py::str(VersionText(v.fixed->productVersionMS, v.fixed->productVersionLS)))
                      : py::object(py::none());
        py::list tables;
        py::dict strings;
        for (const StringTable& t : v.tables) {
            py::dict table;
            for (const auto& [key, value] : t.strings) {
                const py::str k = Utf8(key);
                table[k] = Utf8(value);
                // The first table to use a key wins in the merged dict: with CompanyName "A" in
                // the first table and "B" in the second, `strings` has "A" while `string_tables`
                // shows both.
                if (!strings.contains(k)) strings[k] = Utf8(value);
            }
            // A list of pairs and not a dict, so two tables with the same key both survive and
            // their order is kept.
            tables.append(py::make_tuple(Utf8(t.key), table));
        }
        out.stringTables = tables;
        out.strings = strings;
        py::list translations;
        for (const auto& [language, codePage] : v.translations) translations.append(py::make_tuple(language, codePage));
        out.translations = translations;
        return py::cast(std::move(out));
    }
    py::object manifest() const {
        // None covers both no manifest and one whose bytes are not wholly in the file. A manifest
        // that is there but has no text gives an empty str instead.
        const auto bytes = firstLeaf(model::resources::kManifestType);
        if (!bytes) return py::none();
        model::resources::Manifest m;
        {
            py::gil_scoped_release unlocked;
            m = model::resources::DecodeManifest(*bytes);
        }
        return Utf8(m.text);
    }

    py::object rvaToOffset(std::uint32_t rva) const {
        CheckOpen(*st_);
        const auto offset = st_->model.rvaToOffset(rva);
        // Offset 0 is a proper answer, so a miss is None; callers should compare with None and not
        // test for truth.
        return offset ? py::object(py::int_(*offset)) : py::object(py::none());
    }
    py::object loaderRvaToOffset(std::uint32_t rva) const {
        CheckOpen(*st_);
        // Same contract as rvaToOffset, but the model's other mapping is asked, so the two may
        // answer differently for one address.
        const auto offset = st_->model.loaderRvaToOffset(rva);
        return offset ? py::object(py::int_(*offset)) : py::object(py::none());
    }

    // korvane-dump's JSON object for this file, as text (the Python side parses it).
    py::bytes dumpJson() const {
        CheckOpen(*st_);
        DumpedJson dumped;
        bool outOfMemory = false;
        {
            py::gil_scoped_release unlocked;
            try {
                // Does not use the decoded model: the dump opens the path again and reads the file
                // for itself. It thus shows the file as it is now, and fails if the file is gone,
                // even though this image still has it mapped.
                dumped = DumpJson(st_->openedPath, st_->dumpParts);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
        if (outOfMemory) Raise("NotEnoughMemory", kNotEnoughMemory, "", st_->path);
        // A refusal becomes a Python exception here, whereas the module's functions that take a
        // path return it as a record. Memory is checked first, because `dumped` was then never
        // filled in.
        if (!dumped.shown) Raise(KindOfMessage(dumped.message), dumped.message, dumped.reason, st_->path);
        return py::bytes(dumped.json);
    }

    void close() {
        // Locks are taken in a fixed order: give up the GIL, wait for any decoder to finish, then
        // take the GIL back with the mutex held. That last wait cannot deadlock, since no thread
        // waits for `decoding` while holding the GIL. Waiting for the mutex with the GIL held
        // would stall every Python thread.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(st_->decoding);
        // Unmapped with the GIL held: no other thread is reading rows meanwhile.
        py::gil_scoped_acquire held;
        st_->Release();
        // Dropped only after Release has emptied the model that reads these bytes. Changing a
        // Python reference count needs the GIL, held at this point.
        st_->keep = py::none();
    }

private:
    StatePtr st_;
};

// The parts named (a list of names, or one comma-separated string as --only
// takes them); the dump's among them go to `dumpParts`, left empty for all.
unsigned ParseParts(const py::object& parts, std::optional<std::vector<std::string>>& dumpParts) {
    // Cleared first so that the early return for None leaves "no value", which the dump takes as
    // all parts.
    dumpParts.reset();
    if (parts.is_none()) return kAll;
    std::vector<std::string> asked, names;
    if (py::isinstance<py::str>(parts)) {
        const std::string list = parts.cast<std::string>();
        // Runs while at <= size so that a last, empty piece is seen. "headers,imports" has its
        // comma at 7: the first piece is [0,7), the second runs from 8 to the end at 15, then at
        // is 16 and the loop stops. A trailing comma gives an empty name, refused below as
        // unknown.
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            asked.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
    } else {
        for (const py::handle p : parts) asked.push_back(py::cast<std::string>(p));
    }
    // Bits are or-ed, so order and repeats in the request do not matter to the image's own tables.
    unsigned bits = 0;
    for (const std::string& name : asked) {
        unsigned bit = 0;
        for (const auto& [known, b] : kParts)
            if (name == known) bit = b;
        if (bit == 0)
            throw py::value_error("unknown part '" + name +
                                  "': the parts are headers, sections, imports, exports, resources");
        bits |= bit;
        if (IsDumpPart(name)) names.push_back(name);
    }
    // Reached only with an empty list or other empty iterable: an unknown name has already thrown
    // above.
    if (bits == 0) throw py::value_error("parts names no part");
    // Parts korvane-dump does not know leave to_dict() the file's info.
    dumpParts = std::move(names);
    return bits;
}

// Decodes the tables `parts` names, with the GIL released (the caller's).
void DecodeParts(State& st) {
    // The results are dropped on purpose; the calls are made because the model decodes a table on
    // first use and keeps it. No mutex is taken, as Open calls this before any other thread can
    // know the State.
    if (st.parts & kSections) st.model.sections();
    if (st.parts & kImports) st.model.importDirectory();
    if (st.parts & kExports) st.model.exports();
    if (st.parts & kResources) st.model.resources();
    // Written last, so a failed decoding leaves no bit set. Sections have no bit here because they
    // are never read through Decoded: parts "sections,imports" is 2|4 = 6 and leaves decoded at 4,
    // and a later request for exports decodes them then.
    st.decoded = st.parts & (kImports | kExports | kResources);
}

// A path as the system takes it, as os.fsencode gives it: through the C API,
// which a scan of many small files calls for each with the GIL held.
std::string FsEncoded(const py::object& path) {
    // Accepts str, bytes or an object with __fspath__, and sets TypeError for anything else. Bytes
    // pass through unchanged; a str is encoded as the file system expects, so names that are not
    // valid UTF-8 survive the round trip.
    PyObject* fsPath = PyOS_FSPath(path.ptr());
    if (!fsPath) throw py::error_already_set();
    const py::object given = py::reinterpret_steal<py::object>(fsPath);
    if (PyBytes_Check(given.ptr())) return given.cast<std::string>();
    PyObject* encoded = PyUnicode_EncodeFSDefault(given.ptr());
    if (!encoded) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(encoded).cast<std::string>();
}

// A bytes image for to_dict(): a file in memory the dump's open reads as any file.
struct MemoryFile {
    // -1 means not created, so the destructor closes only a real descriptor, and does so also when
    // Raise leaves the function by an exception. Closing the last descriptor frees the memory
    // behind it.
    int fd = -1;
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
};

Image Open(const py::object& source, const py::object& parts, const py::object& name) {
    auto st = std::make_shared<State>();
    // Done before the source is touched, so a misspelt part is reported without a file having been
    // opened or copied.
    st->parts = ParseParts(parts, st->dumpParts);
    std::optional<pe::OpenError> error;
    bool outOfMemory = false, changed = false;

    // A str is always a path here, and bytes are always the image itself. An object with
    // __fspath__ counts as a path even if it also offers a buffer.
    const bool isPath = py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
    if (isPath) {
        PyObject* fsPath = PyOS_FSPath(source.ptr());
        if (!fsPath) throw py::error_already_set();
        st->path = py::reinterpret_steal<py::object>(fsPath);
        // An __fspath__ method may return bytes. That is refused, because `path` is shown and
        // passed to the errors as a str.
        if (!py::isinstance<py::str>(st->path))
            throw py::type_error("a path as bytes is taken for the image itself: pass a str or a path object");
        st->openedPath = FsEncoded(st->path);
        // Lasts to the end of this branch, so nothing below in it may touch a Python object;
        // failures go into the locals declared above and are raised once the GIL is back.
        py::gil_scoped_release unlocked;
        try {
            if (const LoadResult loaded = LoadImage(st->file, st->openedPath, Holding::Shared); !loaded) {
                error = loaded.error;
            } else {
                st->size = st->file.fileSize;
                st->model = model::Image(st->file.viewBase);
                DecodeParts(*st);
                // Asked after all requested tables are decoded, to cover the whole time the file
                // was being read.
                changed = st->Changed();
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    } else {
        // The name stands in for a path in the output of to_dict(), with "-" when the caller gave
        // none.
        st->name = name.is_none() ? std::string("-") : name.cast<std::string>();
        ByteView bytes;
        if (PyBytes_Check(source.ptr())) {
            // Immutable: read where it lies, kept alive by the image.
            st->keep = source;
            bytes = ByteView(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(source.ptr())),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(source.ptr())));
        } else {
            // Anything else could change under the model: copied once.
            Py_buffer view;
            // PyBUF_SIMPLE asks for one contiguous run of bytes, so a strided memoryview is
            // refused. Until the release below, the exporter must keep the memory in place: a
            // bytearray, for example, cannot be resized meanwhile.
            if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_SIMPLE) != 0)
                throw py::type_error("korvane.open takes a path (str or path object) or bytes-like data");
            // The exception is caught here, not further out, so that PyBuffer_Release is reached
            // on every way through. The GIL guard lies inside the try block and has ended by then,
            // as the release needs the GIL.
            try {
                py::gil_scoped_release unlocked;
                st->copy.assign(static_cast<const std::uint8_t*>(view.buf),
                                static_cast<const std::uint8_t*>(view.buf) + view.len);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
            PyBuffer_Release(&view);
            bytes = ByteView(st->copy.data(), st->copy.size());
        }
        st->size = bytes.size();
        // If the copy failed, `bytes` does not hold the image, and building a model from it would
        // report a short file instead of the lack of memory.
        if (!outOfMemory) {
            py::gil_scoped_release unlocked;
            try {
                st->model = model::Image(bytes);
                // Unlike LoadImage, the model's constructor reports a bad header through error();
                // the tables of such a model are not to be decoded.
                if (st->model.error()) error = st->model.error();
                else DecodeParts(*st);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
    }
    // The order is deliberate: with memory run out the other two results say little, and `changed`
    // is only ever set after a load that had no error. On a throw here the State goes with its
    // last pointer, which also unmaps the file.
    if (outOfMemory) Raise("NotEnoughMemory", kNotEnoughMemory, "", st->path);
    if (error) Raise(KindName(error->kind), OpenErrorMessage(error->kind), error->detail, st->path);
    if (changed) Raise("ChangedWhileRead", kChangedWhileRead, "what was read of it may be wrong", st->path);
    return Image(std::move(st));
}

// to_dict() of a bytes image: the dump reads a copy in memory, by its descriptor.
py::bytes DumpBytesJson(const Image& image) {
    const StatePtr& st = image.state();
    CheckOpen(*st);
    // A view of `keep` or `copy`, whichever backs this image; nothing is duplicated until the
    // write below.
    const ByteView bytes = st->model.bytes();
    MemoryFile file;
    std::string failure;
    DumpedJson dumped;
    bool outOfMemory = false;
    {
        py::gil_scoped_release unlocked;
        // An anonymous file that lives in memory and has no name on disk. Close-on-exec keeps it
        // from leaking into a child process started meanwhile.
        file.fd = ::memfd_create("korvane-python", MFD_CLOEXEC);
        if (file.fd < 0) failure = std::strerror(errno);
        // One write may take less than asked, so the loop goes on from where it stopped: of 5000
        // bytes, a first write of 4096 leaves 904 for the next. An interrupted call is repeated,
        // and a write of 0 bytes counts as an I/O error, since otherwise the loop would never end.
        for (std::size_t done = 0; failure.empty() && done < bytes.size();) {
            const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failure = std::strerror(n < 0 ? errno : EIO);
            else done += static_cast<std::size_t>(n);
        }
        if (failure.empty()) try {
                // The dump wants a path, and /proc/self/fd gives the unnamed file one. The
                // descriptor must stay open until DumpJson returns, which MemoryFile's lifetime
                // sees to.
                dumped = DumpJson("/proc/self/fd/" + std::to_string(file.fd), st->dumpParts);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
    }
    if (!failure.empty()) Raise("CannotOpen", kCouldNotOpen, failure, st->path);
    if (outOfMemory) Raise("NotEnoughMemory", kNotEnoughMemory, "", st->path);
    if (!dumped.shown) Raise(KindOfMessage(dumped.message), dumped.message, dumped.reason, st->path);
    return py::bytes(dumped.json);
}

// korvane-dump's record of one path, whatever became of it (a refusal is a
// record too), and `then` done to it before the GIL is taken back.
template <class Then>
DumpedJson DumpPath(const py::object& path, const py::object& parts, Then then) {
    // All Python arguments are turned into C++ values before the GIL goes; the dump and `then` run
    // without it, so `then` must not touch Python objects. `shown` is not looked at: the JSON is
    // returned either way. Running out of memory leaves as std::bad_alloc, which pybind11 makes a
    // MemoryError.
    std::optional<std::vector<std::string>> names;
    ParseParts(parts, names);
    const std::string opened = FsEncoded(path);
    DumpedJson dumped;
    py::gil_scoped_release unlocked;
    dumped = DumpJson(opened, names);
    then(dumped);
    return dumped;
}

py::bytes DumpPathJson(const py::object& path, const py::object& parts) {
    return py::bytes(DumpPath(path, parts, [](DumpedJson&) {}).json);
}

// The same record as a korvane-dump --ndjson line without its newline, made
// str straight from the dump's text: no bytes between them.
py::str DumpPathLine(const py::object& path, const py::object& parts) {
    const DumpedJson dumped = DumpPath(path, parts, [](DumpedJson&) {});
    std::size_t length = dumped.json.size();
    // Only one newline is cut, and the length test comes first so that an empty text is not
    // indexed at -1. The strict decoding after it raises on malformed UTF-8, unlike Utf8 above.
    if (length > 0 && dumped.json[length - 1] == '\n') --length;
    PyObject* line = PyUnicode_DecodeUTF8(dumped.json.data(), static_cast<Py_ssize_t>(length), nullptr);
    if (!line) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(line);
}

// The same record as a dict, the JSON parsed with the GIL released and made
// objects in one pass after; what json.loads makes of the line.
py::object DumpPathRecord(const py::object& path, const py::object& parts) {
    // Lives outside the lambda because parsing happens in DumpPath, without the GIL, and the
    // objects are made here after it is back.
    JsonValues values;
    bool parsed = false;
    const DumpedJson dumped = DumpPath(path, parts, [&](DumpedJson& d) {
        parsed = values.parse(d.json);
        // Assigning a new string gives the buffer back, where clear() would usually keep it. From
        // then on the view the parser was given is dangling, so make() has to work from the parsed
        // values alone. If parsing failed the text is kept, for json.loads needs it below.
        if (parsed) d.json = std::string();  // the values hold what is needed of it
    });
    // Text it does not take (none the dump writes) is json.loads's to judge.
    if (!parsed) return py::module_::import("json").attr("loads")(py::bytes(dumped.json));
    PyObject* made = values.make();
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

// The records of `paths` as dicts, in order: read and parsed by `threads`
// threads with the GIL released, then made objects in one pass. One call a
// batch: no Python runs between the files, so the threads do not queue for
// the GIL once a file.
py::list DumpRecords(const py::list& paths, const py::object& parts, std::size_t threads) {
    // The parts are parsed once for the whole batch, so a bad name fails the call before any file
    // is read.
    std::optional<std::vector<std::string>> names;
    ParseParts(parts, names);
    std::vector<std::string> opened;
    opened.reserve(paths.size());
    // Encoded up front, with the GIL held, so the threads see only std::string. A path that cannot
    // be encoded fails the batch here, before any thread has started.
    for (const py::handle path : paths) opened.push_back(FsEncoded(py::reinterpret_borrow<py::object>(path)));
    // One slot for each path, at the path's own index. A worker writes only the slot whose index
    // it drew, so the slots need no lock and the results come out in input order however the work
    // was shared.
    struct Read {
        DumpedJson dumped;
        JsonValues values;
        bool parsed = false;
        bool outOfMemory = false;
    };
    // Sized once and not grown afterwards: the workers hold references into it.
    std::vector<Read> reads(opened.size());
    {
        py::gil_scoped_release unlocked;
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            // next++ gives each index to exactly one worker, and whoever is done early takes the
            // next, so one large file does not hold up a fixed share. With 3 files and 2 workers
            // the indexes 0, 1 and 2 are worked on, then 3 and 4 tell the two workers to stop.
            for (std::size_t i; (i = next++) < reads.size();) {
                Read& r = reads[i];
                // An exception leaving a std::thread's function ends the whole process, so running
                // out of memory is noted in the slot and raised later on the calling thread.
                try {
                    r.dumped = DumpJson(opened[i], names);
                    r.parsed = r.values.parse(r.dumped.json);
                    if (r.parsed) r.dumped.json = std::string();
                } catch (const std::bad_alloc&) {
                    r.outOfMemory = true;
                }
            }
        };
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread is a worker too. Asking for 4 threads with 2
        // files starts one more; 0 or 1 threads start none, and the calling thread does
        // everything.
        for (std::size_t t = 1; t < std::min(threads, reads.size()); ++t) pool.emplace_back(work);
        work();
        // Joined before the block ends, as the workers use `next` and the slots by reference, and
        // before the GIL is taken back, so that other Python threads run during the wait.
        for (std::thread& t : pool) t.join();
    }
    py::list records(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        Read& r = reads[i];
        // One file that ran out of memory fails the whole batch with MemoryError, whereas a file
        // the dump refused is simply a record in the list.
        if (r.outOfMemory) throw std::bad_alloc();
        if (!r.parsed) {
            records[i] = py::module_::import("json").attr("loads")(py::bytes(r.dumped.json));
            continue;
        }
        PyObject* made = r.values.make();
        if (!made) throw py::error_already_set();
        records[i] = py::reinterpret_steal<py::object>(made);
        r.values = JsonValues();  // its memory goes as the dicts come
    }
    return records;
}

}  // namespace
}  // namespace korvane::python

// Every type the code above passes to py::cast needs its class registered here; without it the
// cast compiles and then raises TypeError when a row is first made. Members are bound read-only,
// so Python cannot alter a record.
PYBIND11_MODULE(_korvane, m) {
    using namespace korvane;
    using namespace korvane::python;
    m.doc() = "The Korvane image model (see docs/python.md); use the korvane package, not this module.";

    Record<pe::DosHeader>(m, "DosHeader", {"e_magic", "e_lfanew"})
        .def_readonly("e_magic", &pe::DosHeader::e_magic)
        .def_readonly("e_lfanew", &pe::DosHeader::e_lfanew);
    Record<NtHeadersRecord>(m, "NtHeaders", {"Signature"}).def_readonly("Signature", &NtHeadersRecord::signature);
    Record<pe::FileHeader>(m, "FileHeader",
                           {"Machine", "NumberOfSections", "TimeDateStamp", "PointerToSymbolTable", "NumberOfSymbols",
                            "SizeOfOptionalHeader", "Characteristics"})
        .def_readonly("Machine", &pe::FileHeader::machine)
        .def_readonly("NumberOfSections", &pe::FileHeader::numberOfSections)
        .def_readonly("TimeDateStamp", &pe::FileHeader::timeDateStamp)
        .def_readonly("PointerToSymbolTable", &pe::FileHeader::pointerToSymbolTable)
        .def_readonly("NumberOfSymbols", &pe::FileHeader::numberOfSymbols)
        .def_readonly("SizeOfOptionalHeader", &pe::FileHeader::sizeOfOptionalHeader)
        .def_readonly("Characteristics", &pe::FileHeader::characteristics);
    Record<DataDirectory>(m, "DataDirectory", {"index", "name", "VirtualAddress", "Size"})
        .def_readonly("index", &DataDirectory::index)
        .def_readonly("name", &DataDirectory::name)
        .def_readonly("VirtualAddress", &DataDirectory::virtualAddress)
        .def_readonly("Size", &DataDirectory::size);
    // The fields are bound through pointers to the base's members, which works since the
    // registered struct derives from it. DATA_DIRECTORY is not in the repr's list, and becomes a
    // new Python list at each read, so editing that list does not change the header.
    Record<OptionalHeader>(m, "OptionalHeader",
                           {"Magic",
                            "MajorLinkerVersion",
                            "MinorLinkerVersion",
                            "SizeOfCode",
                            "SizeOfInitializedData",
                            "SizeOfUninitializedData",
                            "AddressOfEntryPoint",
                            "BaseOfCode",
                            "BaseOfData",
                            "ImageBase",
                            "SectionAlignment",
                            "FileAlignment",
                            "MajorOperatingSystemVersion",
                            "MinorOperatingSystemVersion",
                            "MajorImageVersion",
                            "MinorImageVersion",
                            "MajorSubsystemVersion",
                            "MinorSubsystemVersion",
                            "Win32VersionValue",
                            "SizeOfImage",
                            "SizeOfHeaders",
                            "CheckSum",
                            "Subsystem",
                            "DllCharacteristics",
                            "SizeOfStackReserve",
                            "SizeOfStackCommit",
                            "SizeOfHeapReserve",
                            "SizeOfHeapCommit",
                            "LoaderFlags",
                            "NumberOfRvaAndSizes"})
        .def_readonly("Magic", &pe::OptionalHeader::magic)
        .def_readonly("MajorLinkerVersion", &pe::OptionalHeader::majorLinkerVersion)
        .def_readonly("MinorLinkerVersion", &pe::OptionalHeader::minorLinkerVersion)
        .def_readonly("SizeOfCode", &pe::OptionalHeader::sizeOfCode)
        .def_readonly("SizeOfInitializedData", &pe::OptionalHeader::sizeOfInitializedData)
        .def_readonly("SizeOfUninitializedData", &pe::OptionalHeader::sizeOfUninitializedData)
        .def_readonly("AddressOfEntryPoint", &pe::OptionalHeader::addressOfEntryPoint)
        .def_readonly("BaseOfCode", &pe::OptionalHeader::baseOfCode)
        // PE32+ has no BaseOfData.
        .def_property_readonly(
            "BaseOfData", [](const OptionalHeader& o) { return IntOrNone(o.layout == pe::Layout::Pe32, o.baseOfData); })
        .def_readonly("ImageBase", &pe::OptionalHeader::imageBase)
        .def_readonly("SectionAlignment", &pe::OptionalHeader::sectionAlignment)
        .def_readonly("FileAlignment", &pe::OptionalHeader::fileAlignment)
        .def_readonly("MajorOperatingSystemVersion", &pe::OptionalHeader::majorOperatingSystemVersion)
        .def_readonly("MinorOperatingSystemVersion", &pe::OptionalHeader::minorOperatingSystemVersion)
        .def_readonly("MajorImageVersion", &pe::OptionalHeader::majorImageVersion)
        .def_readonly("MinorImageVersion", &pe::OptionalHeader::minorImageVersion)
        .def_readonly("MajorSubsystemVersion", &pe::OptionalHeader::majorSubsystemVersion)
        .def_readonly("MinorSubsystemVersion", &pe::OptionalHeader::minorSubsystemVersion)
        .def_readonly("Win32VersionValue", &pe::OptionalHeader::win32VersionValue)
        .def_readonly("SizeOfImage", &pe::OptionalHeader::sizeOfImage)
        .def_readonly("SizeOfHeaders", &pe::OptionalHeader::sizeOfHeaders)
        .def_readonly("CheckSum", &pe::OptionalHeader::checkSum)
        .def_readonly("Subsystem", &pe::OptionalHeader::subsystem)
        .def_readonly("DllCharacteristics", &pe::OptionalHeader::dllCharacteristics)
        .def_readonly("SizeOfStackReserve", &pe::OptionalHeader::sizeOfStackReserve)
        .def_readonly("SizeOfStackCommit", &pe::OptionalHeader::sizeOfStackCommit)
        .def_readonly("SizeOfHeapReserve", &pe::OptionalHeader::sizeOfHeapReserve)
        .def_readonly("SizeOfHeapCommit", &pe::OptionalHeader::sizeOfHeapCommit)
        .def_readonly("LoaderFlags", &pe::OptionalHeader::loaderFlags)
        .def_readonly("NumberOfRvaAndSizes", &pe::OptionalHeader::numberOfRvaAndSizes)
        .def_readonly("DATA_DIRECTORY", &OptionalHeader::dataDirectories);

    // The name is decoded at each access from the header's own bytes. The record is a copy of the
    // section header, not a view of the file.
    Record<pe::SectionHeader>(
        m, "Section",
        {"Name", "VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData", "PointerToRelocations",
         "PointerToLinenumbers", "NumberOfRelocations", "NumberOfLinenumbers", "Characteristics"})
        .def_property_readonly("Name", [](const pe::SectionHeader& s) { return Latin1(s.nameText()); })
        .def_property_readonly("Name_bytes", [](const pe::SectionHeader& s) { return Bytes(s.nameText()); })
        .def_readonly("VirtualSize", &pe::SectionHeader::virtualSize)
        .def_readonly("VirtualAddress", &pe::SectionHeader::virtualAddress)
        .def_readonly("SizeOfRawData", &pe::SectionHeader::sizeOfRawData)
        .def_readonly("PointerToRawData", &pe::SectionHeader::pointerToRawData)
        .def_readonly("PointerToRelocations", &pe::SectionHeader::pointerToRelocations)
        .def_readonly("PointerToLinenumbers", &pe::SectionHeader::pointerToLinenumbers)
        .def_readonly("NumberOfRelocations", &pe::SectionHeader::numberOfRelocations)
        .def_readonly("NumberOfLinenumbers", &pe::SectionHeader::numberOfLinenumbers)
        .def_readonly("Characteristics", &pe::SectionHeader::characteristics);

    Record<Function>(
        m, "Function",
        {"index", "name", "ordinal", "hint", "thunk", "iat", "address", "import_by_ordinal", "name_readable"})
        .def_readonly("index", &Function::index)
        .def_readonly("name", &Function::name)
        .def_readonly("name_bytes", &Function::nameBytes)
        .def_readonly("ordinal", &Function::ordinal)
        .def_readonly("hint", &Function::hint)
        .def_readonly("thunk", &Function::thunk)
        .def_readonly("iat", &Function::iat)
        .def_readonly("address", &Function::address)
        .def_readonly("import_by_ordinal", &Function::byOrdinal)
        .def_readonly("name_readable", &Function::nameReadable);

    // `Name` is the number in the descriptor, `dll` the text it leads to. An unreadable name makes
    // `dll` None, while `Name` still shows where it pointed.
    Record<ImportedDll>(
        m, "ImportedDll",
        {"dll", "offset", "OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name", "FirstThunk", "functions"})
        .def_readonly("dll", &ImportedDll::dll)
        .def_readonly("dll_bytes", &ImportedDll::dllBytes)
        .def_readonly("name_readable", &ImportedDll::nameReadable)
        .def_readonly("offset", &ImportedDll::offset)
        .def_property_readonly("OriginalFirstThunk", [](const ImportedDll& d) { return d.d.originalFirstThunk; })
        .def_property_readonly("TimeDateStamp", [](const ImportedDll& d) { return d.d.timeDateStamp; })
        .def_property_readonly("ForwarderChain", [](const ImportedDll& d) { return d.d.forwarderChain; })
        .def_property_readonly("Name", [](const ImportedDll& d) { return d.d.name; })
        .def_property_readonly("FirstThunk", [](const ImportedDll& d) { return d.d.firstThunk; })
        .def_readonly("functions", &ImportedDll::functions);

    Record<Export>(m, "Export", {"ordinal", "address", "name", "forwarder", "orphaned", "name_readable"})
        .def_readonly("ordinal", &Export::ordinal)
        .def_readonly("address", &Export::address)
        .def_readonly("name", &Export::name)
        .def_readonly("name_bytes", &Export::nameBytes)
        .def_readonly("name_index", &Export::nameIndex)
        .def_readonly("name_readable", &Export::nameReadable)
        .def_readonly("forwarder", &Export::forwarder)
        .def_readonly("forwarder_bytes", &Export::forwarderBytes)
        .def_readonly("orphaned", &Export::orphaned);

    // `left_out` here is the notice text or None, not a bool as it is on a ResourceDirectory or a
    // Sequence; testing it for truth works for all three.
    Record<ExportDirectory>(
        m, "ExportDirectory",
        {"dll", "Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Name", "Base", "NumberOfFunctions",
         "NumberOfNames", "AddressOfFunctions", "AddressOfNames", "AddressOfNameOrdinals", "symbols"})
        .def_readonly("dll", &ExportDirectory::dll)
        .def_readonly("dll_bytes", &ExportDirectory::dllBytes)
        .def_property_readonly("Characteristics", [](const ExportDirectory& x) { return x.d.characteristics; })
        .def_property_readonly("TimeDateStamp", [](const ExportDirectory& x) { return x.d.timeDateStamp; })
        .def_property_readonly("MajorVersion", [](const ExportDirectory& x) { return x.d.majorVersion; })
        .def_property_readonly("MinorVersion", [](const ExportDirectory& x) { return x.d.minorVersion; })
        .def_property_readonly("Name", [](const ExportDirectory& x) { return x.d.name; })
        .def_property_readonly("Base", [](const ExportDirectory& x) { return x.d.base; })
        .def_property_readonly("NumberOfFunctions", [](const ExportDirectory& x) { return x.d.numberOfFunctions; })
        .def_property_readonly("NumberOfNames", [](const ExportDirectory& x) { return x.d.numberOfNames; })
        .def_property_readonly("AddressOfFunctions", [](const ExportDirectory& x) { return x.d.addressOfFunctions; })
        .def_property_readonly("AddressOfNames", [](const ExportDirectory& x) { return x.d.addressOfNames; })
        .def_property_readonly("AddressOfNameOrdinals",
                               [](const ExportDirectory& x) { return x.d.addressOfNameOrdinals; })
        .def_readonly("symbols", &ExportDirectory::symbols)
        .def_readonly("left_out", &ExportDirectory::leftOut);

    // `Size` is what the entry states and `whole` tells whether the file really has that much.
    // `file_offset` is None when the address could not be mapped to the file.
    Record<ResourceData>(m, "ResourceData", {"OffsetToData", "Size", "CodePage", "Reserved", "file_offset", "whole"})
        .def_property_readonly("OffsetToData", [](const ResourceData& r) { return r.e.rva; })
        .def_property_readonly("Size", [](const ResourceData& r) { return r.e.size; })
        .def_property_readonly("CodePage", [](const ResourceData& r) { return r.e.codePage; })
        .def_property_readonly("Reserved", [](const ResourceData& r) { return r.e.reserved; })
        .def_property_readonly(
            "file_offset",
            [](const ResourceData& r) { return IntOrNone(r.e.fileOffset.has_value(), r.e.fileOffset.value_or(0)); })
        .def_property_readonly("whole", [](const ResourceData& r) { return r.e.whole; });

    Record<ResourceEntry>(m, "ResourceEntry",
                          {"level", "id", "name", "type_name", "offset", "problem", "data", "entries"})
        .def_readonly("level", &ResourceEntry::level)
        .def_readonly("id", &ResourceEntry::id)
        .def_readonly("name", &ResourceEntry::name)
        .def_readonly("name_readable", &ResourceEntry::nameReadable)
        .def_readonly("type_name", &ResourceEntry::typeName)
        .def_readonly("offset", &ResourceEntry::offset)
        .def_readonly("problem", &ResourceEntry::problem)
        .def_readonly("data", &ResourceEntry::data)
        .def_readonly("entries", &ResourceEntry::entries)
        // A leaf's bytes, when they lie wholly in the file.
        .def("bytes", [](const ResourceEntry& r) -> py::object {
            CheckOpen(*r.st);
            // Finds the entry again by its index instead of keeping a pointer, so the call fails
            // properly on a closed image.
            const auto& entry = Resources(r.st).entries[r.index];
            const auto bytes = model::resources::LeafBytes(r.st->model, entry);
            if (!bytes) return py::none();
            // Copies the content into a Python object, which therefore stays valid after the image
            // is closed. An empty leaf gives b"", a leaf not wholly in the file gives None.
            return py::bytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        });

    Record<ResourceDirectory>(m, "ResourceDirectory",
                              {"Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion",
                               "NumberOfNamedEntries", "NumberOfIdEntries", "offset", "entries"})
        .def_property_readonly("Characteristics", [](const ResourceDirectory& r) { return r.root.characteristics; })
        .def_property_readonly("TimeDateStamp", [](const ResourceDirectory& r) { return r.root.timeDateStamp; })
        .def_property_readonly("MajorVersion", [](const ResourceDirectory& r) { return r.root.majorVersion; })
        .def_property_readonly("MinorVersion", [](const ResourceDirectory& r) { return r.root.minorVersion; })
        .def_property_readonly("NumberOfNamedEntries",
                               [](const ResourceDirectory& r) { return r.root.numberOfNamedEntries; })
        .def_property_readonly("NumberOfIdEntries", [](const ResourceDirectory& r) { return r.root.numberOfIdEntries; })
        .def_readonly("offset", &ResourceDirectory::offset)
        .def_readonly("entries", &ResourceDirectory::entries)
        .def_readonly("left_out", &ResourceDirectory::leftOut);

    Record<FixedFileInfo>(
        m, "FixedFileInfo",
        {"Signature", "StrucVersion", "FileVersionMS", "FileVersionLS", "ProductVersionMS", "ProductVersionLS",
         "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype", "FileDateMS", "FileDateLS"})
        .def_property_readonly("Signature", [](const FixedFileInfo& f) { return f.f.signature; })
        .def_property_readonly("StrucVersion", [](const FixedFileInfo& f) { return f.f.strucVersion; })
        .def_property_readonly("FileVersionMS", [](const FixedFileInfo& f) { return f.f.fileVersionMS; })
        .def_property_readonly("FileVersionLS", [](const FixedFileInfo& f) { return f.f.fileVersionLS; })
        .def_property_readonly("ProductVersionMS", [](const FixedFileInfo& f) { return f.f.productVersionMS; })
        .def_property_readonly("ProductVersionLS", [](const FixedFileInfo& f) { return f.f.productVersionLS; })
        .def_property_readonly("FileFlagsMask", [](const FixedFileInfo& f) { return f.f.fileFlagsMask; })
        .def_property_readonly("FileFlags", [](const FixedFileInfo& f) { return f.f.fileFlags; })
        .def_property_readonly("FileOS", [](const FixedFileInfo& f) { return f.f.fileOS; })
        .def_property_readonly("FileType", [](const FixedFileInfo& f) { return f.f.fileType; })
        .def_property_readonly("FileSubtype", [](const FixedFileInfo& f) { return f.f.fileSubtype; })
        .def_property_readonly("FileDateMS", [](const FixedFileInfo& f) { return f.f.fileDateMS; })
        .def_property_readonly("FileDateLS", [](const FixedFileInfo& f) { return f.f.fileDateLS; });

    // The repr leaves out `fixed` and `string_tables`, which can be long; both are still
    // attributes.
    Record<VersionInfo>(m, "VersionInfo", {"file_version", "product_version", "strings", "translations", "damaged"})
        .def_readonly("fixed", &VersionInfo::fixed)
        .def_readonly("file_version", &VersionInfo::fileVersion)
        .def_readonly("product_version", &VersionInfo::productVersion)
        .def_readonly("string_tables", &VersionInfo::stringTables)
        .def_readonly("strings", &VersionInfo::strings)
        .def_readonly("translations", &VersionInfo::translations)
        .def_readonly("damaged", &VersionInfo::damaged);

    // pybind11 tries the two __getitem__ overloads in order: a slice does not convert to an
    // integer, so it falls to the second.
    py::class_<Sequence>(m, "Sequence")
        .def("__len__", &Sequence::size)
        .def("__getitem__", &Sequence::item)
        .def("__getitem__", &Sequence::slice)
        .def_property_readonly("left_out", &Sequence::leftOut)
        .def_property_readonly("notice", &Sequence::notice)
        .def("__repr__", [](const Sequence& s) {
            // Gives for instance "<korvane imports: 1 item>" or "<korvane sections: 12 items, more
            // left out>". It needs only the stored counts, so it works on a closed image as well.
            std::string text = "<korvane ";
            text += s.kind();
            text += ": " + std::to_string(s.size()) + (s.size() == 1 ? " item" : " items");
            if (s.leftOut()) text += ", more left out";
            return text + ">";
        });

    // No constructor is bound: an Image comes only from open(). `path`, `size`, `parts` and
    // `closed` read the State directly and work after close(); the headers and tables raise
    // ValueError then. `_dump_json` picks its way by the path: None means the bytes must first be
    // put in a memory file.
    py::class_<Image>(m, "Image")
        .def_property_readonly("path", [](const Image& i) { return i.state()->path; })
        .def_property_readonly("size", [](const Image& i) { return i.state()->size; })
        .def_property_readonly("layout",
                               [](const Image& i) {
                                   CheckOpen(*i.state());
                                   return std::string(i.state()->model.nt().traits().name);
                               })
        .def_property_readonly("parts",
                               [](const Image& i) {
                                   // Reports the parts asked for at open, as names, and does not
                                   // grow when another table is decoded later on demand.
                                   py::list names;
                                   for (const auto& [name, bit] : kParts)
                                       if (i.state()->parts & bit) names.append(name);
                                   return py::module_::import("builtins").attr("frozenset")(names);
                               })
        .def_property_readonly("closed", [](const Image& i) { return i.state()->closed; })
        .def_property_readonly("changed", [](const Image& i) { return i.state()->Changed(); })
        .def_property_readonly("DOS_HEADER", &Image::dosHeader)
        .def_property_readonly("NT_HEADERS", &Image::ntHeaders)
        .def_property_readonly("FILE_HEADER", &Image::fileHeader)
        .def_property_readonly("OPTIONAL_HEADER", &Image::optionalHeader)
        .def_property_readonly("sections", &Image::sections)
        .def_property_readonly("imports", &Image::imports)
        .def_property_readonly("exports", &Image::exports)
        .def_property_readonly("resources", &Image::resources)
        .def_property_readonly("version_info", &Image::versionInfo)
        .def_property_readonly("manifest", &Image::manifest)
        .def("rva_to_offset", &Image::rvaToOffset, py::arg("rva"))
        .def("loader_rva_to_offset", &Image::loaderRvaToOffset, py::arg("rva"))
        .def("_dump_json", [](const Image& i) { return i.state()->path.is_none() ? DumpBytesJson(i) : i.dumpJson(); })
        .def_property_readonly("_name", [](const Image& i) { return i.state()->name; })
        .def("close", &Image::close)
        .def("__enter__", [](const py::object& self) { return self; })
        .def("__exit__", [](Image& i, const py::args&) { i.close(); })
        .def("__repr__", [](const Image& i) {
            const State& st = *i.state();
            const std::string where = st.path.is_none() ? "<bytes>" : py::repr(st.path).cast<std::string>();
            // Must come before the model is asked for its layout and section count, since close()
            // has left an empty one.
            if (st.closed) return "<korvane.Image " + where + ", closed>";
            return "<korvane.Image " + where + " " + std::string(st.model.nt().traits().name) + ", " +
                   std::to_string(st.model.sectionCount()) + " sections>";
        });

    m.def("open", &Open, py::arg("source"), py::arg("parts") = py::none(), py::arg("name") = py::none());
    // The dump_* functions take only a path and never build an Image; their result tells of a file
    // that cannot be read in the record itself, not by an exception.
    m.def("dump_json", &DumpPathJson, py::arg("path"), py::arg("parts") = py::none());
    m.def("dump_record", &DumpPathRecord, py::arg("path"), py::arg("parts") = py::none());
    // The dict-maker alone, for the tests that hold it to json.loads: None for text it leaves to json.loads.
    m.def("_json_values", [](const py::bytes& text) -> py::object {
        JsonValues values;
        // None means the parser declined the text, not that the text was JSON null; that would
        // also come back as None, so the caller has to tell the two apart by its input.
        if (!values.parse(std::string_view(text))) return py::none();
        PyObject* made = values.make();
        if (!made) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(made);
    });
    // With the default of one thread the calling thread reads the files itself, still with the GIL
    // released for the whole batch.
    m.def("dump_records", &DumpRecords, py::arg("paths"), py::arg("parts") = py::none(), py::arg("threads") = 1);
    m.def("dump_line", &DumpPathLine, py::arg("path"), py::arg("parts") = py::none());
}
