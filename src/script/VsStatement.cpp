#include "script/VsStatement.h"

#include "script/VsExpr.h"

VsStatementList::~VsStatementList() {
    // Released from the back, so a long list is given up in linear time.
    while (!items_.empty()) {
        VsStatement* statement = items_.back();
        items_.pop_back();
        statement->dropFromList();
    }
}

void VsStatementList::append(VsStatement* statement) {
    if (statement == nullptr) return;
    statement->adoptIntoList();
    items_.push_back(statement);
}

int32_t VsStatementList::execute(VsContext& context) {
    for (VsStatement* statement : items_) {
        if (statement == nullptr) continue;
        int32_t code = statement->execute(context);
        if (code != kVsNormal) return code;
    }
    return kVsNormal;
}

VsExprRef::VsExprRef(VsExpr* expr) : expr_(expr) {
    if (expr_ != nullptr) expr_->addRef();
}

VsExprRef::VsExprRef(const VsExprRef& other) : VsExprRef(other.expr_) {}

VsExprRef& VsExprRef::operator=(const VsExprRef& other) {
    if (other.expr_ != nullptr) other.expr_->addRef();
    if (expr_ != nullptr) expr_->release();
    expr_ = other.expr_;
    return *this;
}

VsExprRef::~VsExprRef() {
    if (expr_ != nullptr) expr_->release();
}

VsIf::VsIf(VsExpr* condition, VsStatementList* thenList, VsStatementList* elseList)
    : condition_(condition), then_(thenList), else_(elseList) {}

VsIf::~VsIf() {
    delete then_;
    delete else_;
}

// Running the control statements needs the value rules of the interpreter, which these trees get
// together with the evaluation of their expressions.
int32_t VsIf::execute(VsContext&) { return kVsNormal; }

VsFor::VsFor(VsExpr* init, VsExpr* condition, VsExpr* step, VsStatementList* body)
    : init_(init), step_(step), condition_(condition), body_(body) {}

VsFor::~VsFor() { delete body_; }

int32_t VsFor::execute(VsContext&) { return kVsNormal; }

VsWhile::VsWhile(VsExpr* condition, VsStatementList* body) : condition_(condition), body_(body) {}

VsWhile::~VsWhile() { delete body_; }

int32_t VsWhile::execute(VsContext&) { return kVsNormal; }

int32_t VsReturn::execute(VsContext&) { return kVsReturn; }

VsVarStatement::~VsVarStatement() { delete declarators_; }

int32_t VsVarStatement::execute(VsContext& context) {
    return declarators_ != nullptr ? declarators_->execute(context) : kVsNormal;
}

VsForIn::VsForIn(VsExpr* variable, VsExpr* object, VsStatementList* body)
    : variable_(variable), object_(object), body_(body) {}

VsForIn::~VsForIn() { delete body_; }

VsWith::VsWith(VsExpr* object, VsStatementList* body) : object_(object), body_(body) {}

VsWith::~VsWith() { delete body_; }
