#pragma once

// What an embedding host offers the scene code of its browser: the script plug-ins it registered and the
// classes it makes in-process for them. The rendering service attaches no host.

#include <string>
#include <vector>

class ComClassTable;

// The script plug-ins a host registered, each by its class id or program id in braces ("{My.ProgId}");
// ids compare ignoring the case of ASCII letters.
struct GvScriptPlugins {
    std::vector<std::wstring> ids;
};

class GvHostServices {
public:
    // Null when the host registers no plug-ins.
    virtual const GvScriptPlugins* getScriptPlugins() const = 0;
    // The classes the host makes; null when it makes none.
    virtual const ComClassTable* getClassTable() const = 0;

protected:
    ~GvHostServices() = default;
};
