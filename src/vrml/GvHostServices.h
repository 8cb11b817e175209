#pragma once

// What an embedding host offers the scene code of its browser: its registry settings and the classes it
// makes in-process for script plug-ins. The rendering service attaches no host.

#include "base/GString.h"

class ComClassTable;

// The host's three registry base keys, below which (under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE) the
// browser's settings and its script plug-ins are registered.
struct GvRegistrySettings {
    static constexpr int kBaseKeyCount = 3;
    GString baseKeys[kBaseKeyCount];
};

class GvHostServices {
public:
    // Null when the host keeps no registry settings.
    virtual const GvRegistrySettings* getRegistrySettings() const = 0;
    // The classes the host makes; null when it makes none.
    virtual const ComClassTable* getClassTable() const = 0;

protected:
    ~GvHostServices() = default;
};
