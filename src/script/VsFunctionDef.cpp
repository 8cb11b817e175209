#include "script/VsFunctionDef.h"

#include "script/VsCalls.h"
#include "script/VsProgram.h"
#include "script/VsStatement.h"

VsFunctionDef::VsFunctionDef(const wchar_t* name, VsProgram* program) : name_(name), program_(program) {}

VsFunctionDef::~VsFunctionDef() = default;

void VsFunctionDef::appendSlot(const wchar_t* name) {
    slotNames_.emplace_back(name);
    newestSlot_[std::wstring(name)] = static_cast<int32_t>(slotNames_.size()) - 1;
}

void VsFunctionDef::addParameter(const wchar_t* name) {
    appendSlot(name);
    ++parameterCount_;
}

VsArgOrLocal* VsFunctionDef::declareLocal(const wchar_t* name) {
    appendSlot(name);
    ++localCount_;
    return new VsArgOrLocal(parameterCount_ + localCount_ - 1);
}

VsVar* VsFunctionDef::resolveName(const wchar_t* name) {
    auto slot = newestSlot_.find(std::wstring(name));
    if (slot != newestSlot_.end()) return new VsArgOrLocal(slot->second);
    if (program_ != nullptr) {
        if (VsVar* variable = program_->findVariable(name)) return variable;
    }
    return declareLocal(name);
}

void VsFunctionDef::setBody(VsStatementList* body) { body_.reset(body); }
