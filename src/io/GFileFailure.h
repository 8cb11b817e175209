#pragma once

// The one report of a URL list whose every entry failed to load, in one form for every kind of file.

#include <cstdint>

#include "base/GString.h"

class GFileRef;
class GReporter;

// What a reference tells of its failed load.
struct GFileFailure {
    // The file's URL, else its local path, else the entry asked for.
    GString name;
    // The file's error text, else its status text; empty when neither says anything.
    GString status;
    uint32_t code = 0;
    // The file lay outside the allowed folders.
    bool refused = false;
    // The world had asked for all the files it may: said once when it was refused, not again per file.
    bool overLimit = false;
};

// What the reference's file, or its last refused open, tells of the failed load of entry.
GFileFailure fileFailure(const GFileRef& reference, const GString& entry);

// "Error: File not found '<name>' -> <status> (<code>)", or "Error: '<name>' lies outside the allowed
// folders"; the name is cut to 260 units, and a status nobody gave reads "not found". Nothing for a file
// over the world's file limit.
void reportFileNotFound(GReporter* reporter, const GFileFailure& failure);
