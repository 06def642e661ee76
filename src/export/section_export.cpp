#include "export/section_export.h"

namespace korvane::exporting {

void SectionExport::dumpSection(int) { (void)image_; (void)dialog_; (void)dialogs_; }

void SectionExport::splitFileInSections() {}

}  // namespace korvane::exporting
