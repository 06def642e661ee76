#pragma once
// Everything an open works on, without widgets: the image, the shared dialog
// record, scripted dialogs and views that write down what they are asked.

#include <string>

#include "app/open_controller.h"
#include "support/pe_builder.h"
#include "support/recording_views.h"
#include "support/scripted_dialogs.h"

namespace korvane::test {

struct ImageSession {
    // Chooses `path` (with filter `filter`) in the next open dialog and runs File > Open.
    void openFile(const std::string& path, int filter = 1) {
        dialogs.choose(path, filter);
        OpenImage(ctx);
    }

    TempDir dir;
    LoadedImage image;
    model::Image model;
    FileDialogState dialog;
    ScriptedDialogs dialogs;
    RecordingViews views;
    ImageContext ctx{image, model, dialog, dialogs, views};
};

}  // namespace korvane::test
