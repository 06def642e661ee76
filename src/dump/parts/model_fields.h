#pragma once
// The model's fields (key, label, text, value, flag names) as the printer's:
// what a part that shows a structure through its texts file writes.

#include <span>
#include <vector>

#include "dump/printer.h"
#include "model/field_text.h"

namespace korvane::dump {

// `fields` written in their order. Their keys and labels are the model's
// literals, so they outlive the printer's use of them; the texts are read
// where `fields` holds them.
inline void WriteModelFields(Printer& printer, std::span<const model::FieldText> fields) {
    std::vector<Field> out;
    out.reserve(fields.size());
    for (const model::FieldText& f : fields) {
        const ConstText key = ConstText::OfStaticText(f.key), label = ConstText::OfStaticText(f.label);
        Field field = f.value ? NumberField(key, label, f.text, f.value) : TextField(key, label, f.text);
        if (!f.flags.empty()) field.flags = &f.flags;
        out.push_back(field);
    }
    printer.fields(out);
}

}  // namespace korvane::dump
