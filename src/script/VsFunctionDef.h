#pragma once

// One script function: its name, its parameter and local slots and its body.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/GString.h"

class VsArgOrLocal;
class VsProgram;
class VsStatementList;
class VsVar;

class VsFunctionDef {
public:
    VsFunctionDef(const wchar_t* name, VsProgram* program);
    ~VsFunctionDef();
    VsFunctionDef(const VsFunctionDef&) = delete;
    VsFunctionDef& operator=(const VsFunctionDef&) = delete;

    void addParameter(const wchar_t* name);
    // A new slot even when one of that name exists; later references find the newest.
    VsArgOrLocal* declareLocal(const wchar_t* name);
    // Slots newest first, then the program's variables, else a new implicit local.
    VsVar* resolveName(const wchar_t* name);
    void setBody(VsStatementList* body);

    const GString& getName() const { return name_; }
    int32_t getParameterCount() const { return parameterCount_; }
    int32_t getLocalCount() const { return localCount_; }
    int32_t getSlotCount() const { return static_cast<int32_t>(slotNames_.size()); }
    const GString& getSlotName(int32_t slot) const { return slotNames_[static_cast<size_t>(slot)]; }
    VsStatementList* getBody() const { return body_.get(); }
    VsProgram* getProgram() const { return program_; }
    void setProgram(VsProgram* program) { program_ = program; }

private:
    void appendSlot(const wchar_t* name);

    std::unique_ptr<VsStatementList> body_;
    GString name_;
    int32_t parameterCount_ = 0;
    int32_t localCount_ = 0;
    std::vector<GString> slotNames_;
    // The newest slot of each name, so a lookup does not walk every slot.
    std::unordered_map<std::wstring, int32_t> newestSlot_;
    VsProgram* program_;
};
