#pragma once

// A compiled script source: its functions (a table shared with copies of the program) and the variables
// that stand for the Script node's fields and "Browser".

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/GString.h"

class GAtomTable;
class GReporter;
class GvScript;
class VsFunctionDef;
class VsFunctionTable;
class VsVar;

class VsProgram {
public:
    explicit VsProgram(GvScript* owner);
    ~VsProgram();
    VsProgram(const VsProgram&) = delete;
    VsProgram& operator=(const VsProgram&) = delete;

    // Compiles; true when no error was counted. A negative length means the text
    // is NUL-terminated. The name (may be null) names the Script in messages.
    bool compile(const wchar_t* source, int32_t length, const wchar_t* name);

    VsFunctionDef* findFunction(const wchar_t* name) const;
    VsVar* findVariable(const wchar_t* name) const;
    // Appends a function, also when one of that name exists (that one stays the one found).
    VsFunctionDef* defineFunction(const wchar_t* name);
    // Shares the function table; copies the names and the reporter; no variables.
    VsProgram* clone(GvScript* owner) const;

    // The variable is held with one reference.
    void addVariable(const wchar_t* name, VsVar* variable);

    VsFunctionTable& functionTable() const { return *functions_; }
    const GString& sourceName() const { return sourceName_; }
    const wchar_t* locationText() const { return location_; }
    void setLocationText(const wchar_t* location) { location_ = location; }
    GvScript* owner() const { return owner_; }
    GReporter* reporter() const { return reporter_; }
    // Where the member names of the source go: the name table of the world current when the first
    // source was compiled, held while the program lives; null without a browser.
    GAtomTable* nameTable();
    void setReporter(GReporter* reporter) { reporter_ = reporter; }

private:
    void destroy();

    // First, so that it goes last: the program's atoms come from it.
    std::shared_ptr<GAtomTable> names_;
    std::vector<std::pair<GString, VsVar*>> variables_;
    std::unordered_map<std::wstring, VsVar*> firstVariable_;
    VsFunctionTable* functions_;
    GString sourceName_;
    const wchar_t* location_ = nullptr;
    GvScript* owner_;
    GReporter* reporter_ = nullptr;
};

