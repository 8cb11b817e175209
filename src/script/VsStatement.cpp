#include "script/VsStatement.h"

#include <utility>

#include "script/VsCallTimer.h"
#include "script/VsCalls.h"
#include "script/VsContext.h"
#include "script/VsExpr.h"
#include "script/VsValue.h"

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

namespace {

// The truth of a condition; a missing one (a "Math" standing alone) is undefined, so false.
bool conditionHolds(VsExpr* condition, VsContext& context) {
    if (condition == nullptr) return false;
    VsValue value;
    condition->evaluate(value, context);
    return value.isTrue(context);
}

void evaluateAndDiscard(VsExpr* expr, VsContext& context) {
    if (expr == nullptr) return;
    VsValue discarded;
    expr->evaluate(discarded, context);
}

int32_t executeList(VsStatementList* list, VsContext& context) {
    return list != nullptr ? list->execute(context) : kVsNormal;
}

// Checked before every pass of a loop: while the browser stops its scripts, or once the outermost call ran
// past its time budget, a loop ends the function at once (as a return without value does), so the pass
// that runs the script ends.
bool loopStopped(VsContext& context) {
    if (!context.stopRequested()) return VsCallTimer::stopsRunningCall(context);
    reportScriptStopped(context);
    return true;
}

}  // namespace

int32_t VsIf::execute(VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) return kVsNormal;
    if (conditionHolds(condition(), context)) return executeList(then_, context);
    return executeList(else_, context);
}

VsFor::VsFor(VsExpr* init, VsExpr* condition, VsExpr* step, VsStatementList* body)
    : init_(init), step_(step), condition_(condition), body_(body) {}

VsFor::~VsFor() { delete body_; }

int32_t VsFor::execute(VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) return kVsNormal;
    evaluateAndDiscard(init(), context);
    for (;;) {
        if (loopStopped(context)) return kVsReturn;
        // A missing condition counts as true.
        if (condition() != nullptr && !conditionHolds(condition(), context)) return kVsNormal;
        const int32_t code = executeList(body_, context);
        if (code == kVsBreak) return kVsNormal;
        if (code == kVsReturn) return kVsReturn;
        evaluateAndDiscard(step(), context);
    }
}

VsWhile::VsWhile(VsExpr* condition, VsStatementList* body) : condition_(condition), body_(body) {}

VsWhile::~VsWhile() { delete body_; }

int32_t VsWhile::execute(VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) return kVsNormal;
    for (;;) {
        if (loopStopped(context)) return kVsReturn;
        if (!conditionHolds(condition(), context)) return kVsNormal;
        const int32_t code = executeList(body_, context);
        if (code == kVsBreak) return kVsNormal;
        if (code == kVsReturn) return kVsReturn;
    }
}

int32_t VsReturn::execute(VsContext& context) {
    if (expr() == nullptr) return kVsReturn;
    VsValue value;
    expr()->evaluate(value, context);
    // Outside a running function (no frame) the value has nowhere to go.
    if (VsFrame* frame = context.frame()) frame->returnValue = std::move(value);
    return kVsReturn;
}

VsVarStatement::~VsVarStatement() { delete declarators_; }

int32_t VsVarStatement::execute(VsContext& context) {
    return declarators_ != nullptr ? declarators_->execute(context) : kVsNormal;
}

VsForIn::VsForIn(VsExpr* variable, VsExpr* object, VsStatementList* body)
    : variable_(variable), object_(object), body_(body) {}

VsForIn::~VsForIn() { delete body_; }

VsWith::VsWith(VsExpr* object, VsStatementList* body) : object_(object), body_(body) {}

VsWith::~VsWith() { delete body_; }
