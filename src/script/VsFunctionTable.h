#pragma once

// The functions of a compiled source, shared by the copies of one program.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/VsStatement.h"

class VsFunctionCallByName;
class VsFunctionDef;

class VsFunctionTable {
public:
    VsFunctionTable();
    ~VsFunctionTable();
    VsFunctionTable(const VsFunctionTable&) = delete;
    VsFunctionTable& operator=(const VsFunctionTable&) = delete;

    void addRef() { ++refCount_; }
    // Deletes the table, its functions and its pending calls when the count reaches 0.
    void release();
    int32_t refCount() const { return refCount_; }

    void append(std::unique_ptr<VsFunctionDef> function);
    // The first function of that name, or null.
    VsFunctionDef* find(const wchar_t* name) const;
    int32_t count() const { return static_cast<int32_t>(functions_.size()); }
    VsFunctionDef* at(int32_t i) const { return functions_[static_cast<size_t>(i)].get(); }

    void addPendingCall(VsFunctionCallByName* call);
    int32_t pendingCallCount() const { return static_cast<int32_t>(pending_.size()); }
    VsFunctionCallByName* pendingCall(int32_t i) const;

private:
    std::vector<std::unique_ptr<VsFunctionDef>> functions_;
    std::unordered_map<std::wstring, VsFunctionDef*> firstByName_;
    // Counted, so a call dropped with a failed parse never leaves a dangling entry.
    std::vector<VsExprRef> pending_;
    int32_t refCount_ = 1;
};
