#pragma once
// One value of a decoded table as the viewer and korvane-dump show it: the
// same as a structure's field, its key and label Korvane's own literals.

#include "model/field_text.h"

namespace korvane::model {

using TextField = FieldText;

}  // namespace korvane::model
