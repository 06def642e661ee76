#pragma once
// The TLS directory's texts, as the viewer and korvane-dump show them.

#include <span>
#include <string>
#include <string_view>

#include "model/field_text.h"
#include "model/tls/tls_directory.h"

namespace korvane::model::tls {

// How the callback list ended, when that is worth saying (empty for a
// list that reached its zero entry, or no list).
std::string ListEndText(const TlsDirectory& directory, const Limits& limits = {});

// The directory's fields: addresses as wide as the layout's (%08X or %016X),
// SizeOfZeroFill, Characteristics (with its alignment named) and the
// callback count.
FieldTexts DirectoryFields(const TlsDirectory& directory);
// One callback: its VA, its RVA and the name of the section it falls in.
FieldTexts CallbackFields(const TlsDirectory& directory, const Callback& callback,
                          std::span<const pe::SectionHeader> sections);

}  // namespace korvane::model::tls
