#include "script/VsFunctionTable.h"

#include "script/VsCalls.h"
#include "script/VsFunctionDef.h"

VsFunctionTable::VsFunctionTable() = default;

VsFunctionTable::~VsFunctionTable() {
    while (!functions_.empty()) functions_.pop_back();
    pending_.clear();
}

void VsFunctionTable::release() {
    if (--refCount_ <= 0) delete this;
}

void VsFunctionTable::append(std::unique_ptr<VsFunctionDef> function) {
    firstByName_.emplace(std::wstring(function->getName().text()), function.get());
    functions_.push_back(std::move(function));
}

VsFunctionDef* VsFunctionTable::find(const wchar_t* name) const {
    auto found = firstByName_.find(std::wstring(name));
    return found != firstByName_.end() ? found->second : nullptr;
}

void VsFunctionTable::addPendingCall(VsFunctionCallByName* call) { pending_.emplace_back(call); }

VsFunctionCallByName* VsFunctionTable::pendingCall(int32_t i) const {
    return static_cast<VsFunctionCallByName*>(pending_[static_cast<size_t>(i)].get());
}
