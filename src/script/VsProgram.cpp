/*
 * Turns a script source into functions and variables that can be looked up by name. compile hands
 * the parser a session built on this program and judges the result by the session's error count.
 * defineFunction and addVariable fill the program, findFunction and findVariable read it. The
 * function table is reference-counted because clones share it, while variables belong to one
 * program.
 */
#include "script/VsProgram.h"

#include <memory>
#include <new>

#include "io/GReporter.h"
#include "script/GvScript.h"
#include "vrml/GvBrowserServices.h"
#include "script/VsCompileSession.h"
#include "script/VsExpr.h"
#include "script/VsFunctionDef.h"
#include "script/VsFunctionTable.h"
#include "script/VsMemberNames.h"

VsProgram::VsProgram(GvScript* owner) : functions_(new VsFunctionTable), owner_(owner) {}

VsProgram::~VsProgram() { destroy(); }

// The table is fetched by the first call that finds a browser and kept from then on; without a
// browser the next call tries again.
GAtomTable* VsProgram::nameTable()
{
    if (!names_) {
        if (GvBrowserServices* browser = owner_ != nullptr ? owner_->getBrowser() : nullptr)
            names_ = browser->nameTable();
    }
    return names_.get();
}

void VsProgram::destroy() {
    while (!variables_.empty()) {
        variables_.back().second->release();
        variables_.pop_back();
    }
    // The map borrows its pointers from the list and holds no references, so there is nothing to
    // release here.
    firstVariable_.clear();
    if (functions_ != nullptr) {
        functions_->release();
        functions_ = nullptr;
    }
    sourceName_ = GString();
}

bool VsProgram::compile(const wchar_t* source, int32_t length, const wchar_t* name) {
    // The member names exist before the first script is parsed, so the parser's names are the same atoms.
    // The parser and scanner keep their state in the session: compilations run in parallel.
    vsMemberNames();
    if (name != nullptr) sourceName_ = name;
    VsCompileSession session(*this, source != nullptr ? source : L"", source != nullptr ? length : 0);
    try {
        vsParse(session);
    } catch (const std::bad_alloc&) {
        // Out of memory for the trees fails this compilation, not the process.
        scriptParseError(session, L"out of memory");
    }
    return session.errorCount == 0;
}

VsFunctionDef* VsProgram::findFunction(const wchar_t* name) const { return functions_->find(name); }

VsVar* VsProgram::findVariable(const wchar_t* name) const {
    auto found = firstVariable_.find(std::wstring(name));
    return found != firstVariable_.end() ? found->second : nullptr;
}

VsFunctionDef* VsProgram::defineFunction(const wchar_t* name) {
    if (functions_->find(name) != nullptr && reporter_ != nullptr)
        reportError(reporter_, L"Error: The script function: \"%s\" is already defined", name);
    auto function = std::make_unique<VsFunctionDef>(name, this);
    VsFunctionDef* defined = function.get();
    functions_->append(std::move(function));
    return defined;
}

VsProgram* VsProgram::clone(GvScript* owner) const {
    auto* copy = new VsProgram(owner);
    // The constructor gave the copy a table of its own, which must be released before the shared
    // one replaces it.
    copy->functions_->release();
    copy->functions_ = functions_;
    functions_->addRef();
    copy->sourceName_ = sourceName_;
    copy->location_ = location_;
    copy->reporter_ = reporter_;
    return copy;
}

void VsProgram::addVariable(const wchar_t* name, VsVar* variable) {
    variable->addRef();
    variables_.emplace_back(GString(name), variable);
    // emplace leaves an existing entry alone: of two variables with one name the first is found,
    // though the list holds both.
    firstVariable_.emplace(std::wstring(name), variable);
}
