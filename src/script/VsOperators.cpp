/*
 * Evaluates the operator nodes of a script's expression tree by recursion: a node has its operands
 * evaluated into local values, combines them and leaves the result in out. Arithmetic on numbers
 * and the ordering of texts are handed to the rules in VsNumberRules. Except for constants and
 * "var" declarations, the evaluate methods first take a VsDepthGuard; if it is not entered, out is
 * left cleared and no operand is evaluated. Stores go through a VsVar, either the assignment's own
 * target or one obtained with evaluateToObject, whose value argument must stay alive while the
 * returned pointer is used. Bad operands are reported through the context's reporter, not thrown.
 */
#include "script/VsOperators.h"

#include <cmath>
#include <memory>
#include <utility>

#include "io/GReporter.h"
#include "script/VsCallTimer.h"
#include "script/VsContext.h"
#include "script/VsNumberRules.h"
#include "script/VsSFString.h"
#include "script/VsTokens.h"
#include "vrml/GvMemoryBudget.h"

namespace {

// Reports a run-time message whose one "%s" is the location text.
void reportAtLocation(VsContext& context, const wchar_t* format) {
    reportError(scriptReporter(context), format, locationText(context).text());
}

// Truth values are plain numbers here, so the result of a comparison can itself be an operand of
// arithmetic.
void setTruth(VsValue& out, bool truth) { out.setNumber(truth ? 1.0 : 0.0); }

// Evaluates an expression that may be missing (a "Math" standing alone compiles to none) into a value.
void evaluateOptional(VsExpr* expr, VsValue& out, VsContext& context) {
    if (expr != nullptr) {
        expr->evaluate(out, context);
    } else {
        out.clear();
    }
}

// What an index expression gave: a usable element index, or why not.
enum class IndexKind { Number, NotNumber };

// Evaluates the index: a number is truncated toward zero and read as a signed 32-bit pattern, so every
// number has an index (NaN and the infinities 0, beyond 2^31 negative).
IndexKind evaluateIndex(VsExpr* index, VsContext& context, int32_t& result) {
    VsValue value;
    index->evaluate(value, context);
    // On this path result is left untouched, so callers must test the returned kind before they
    // use the index.
    if (value.tag() != VsTag::Number) return IndexKind::NotNumber;
    // For example 2.9 gives 2, 4294967301 wraps to 5, and 3000000000 becomes -1294967296, which
    // the callers then reject as negative.
    result = vsSignedPattern(vsNumberPattern(value.number()));
    return IndexKind::Number;
}

}  // namespace

void VsConstant::evaluate(VsValue& out, VsContext&) { out.assign(value_); }

void VsAssign::evaluate(VsValue& out, VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) {
        out.clear();
        return;
    }
    // targetVar_ is also null when the target is an expression other than a VsVar. In either case
    // the right side is not evaluated, so its side effects do not happen.
    if (targetVar_ == nullptr || value_.get() == nullptr) {
        // A "var" declarator without initialiser: nothing is assigned.
        out.setNumber(0.0);
        return;
    }
    VsValue value;
    value_.get()->evaluate(value, context);
    out.clear();
    targetVar_->assign(out, value, context);
}

// Both operands are evaluated, left first, before their types are looked at. Two numbers take the
// numeric path with any operator; otherwise only Plus goes on, by joining texts. A "-" between a
// number and a string is therefore reported, not converted, and out stays cleared.
void VsArith::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsValue left;
    VsValue right;
    evaluateOptional(this->left(), left, context);
    evaluateOptional(this->right(), right, context);
    if (left.tag() == VsTag::Number && right.tag() == VsTag::Number) {
        out.setNumber(vsArithNumbers(code(), left.number(), right.number()));
        return;
    }
    if (code() == VsToken::Plus) {
        // Strings are read where they lie: the only new block is the result, sized and charged before it is
        // made, so that a doubling string takes its size once more, not four times.
        GString leftPart;
        GString rightPart;
        // The returned reference may point into left or into leftPart, so both must outlive the
        // appends below. The two operands need separate buffers for the same reason.
        const GString& leftText = left.textOf(context, leftPart);
        const GString& rightText = right.textOf(context, rightPart);
        // Widened before adding: two lengths of 1500000000 sum to 3000000000, which does not fit
        // in 32 bits.
        const int64_t units = int64_t{leftText.length()} + rightText.length();
        std::shared_ptr<GvMemoryBudget> charge;
        // When the charge is refused, nothing has been copied yet and out is still cleared from
        // the start of the method.
        if (!VsCallTimer::chargeString(units, context, charge)) return;
        GString text;
        text.reserve(static_cast<int32_t>(units));
        text.appendString(leftText);
        text.appendString(rightText);
        // The charge is moved into the new string object along with the text, so this method keeps
        // no share of it.
        out.setObject(new VsSFString(std::move(text), std::move(charge)));
        return;
    }
    reportAtLocation(context, L"Bad numeric operation for this type in %s");
}

// Handles three groups in turn: "and" and "or", which may skip the right operand; equality, which
// is left to equals for all types; and the relational operators, which compare as numbers only if
// both sides are numbers.
void VsLogicOp::evaluate(VsValue& out, VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) {
        out.clear();
        return;
    }
    if (left() == nullptr) {
        out.setNumber(0.0);
        return;
    }
    VsValue leftValue;
    left()->evaluate(leftValue, context);
    if (code() == VsToken::LogicalAnd || code() == VsToken::LogicalOr) {
        const bool leftTrue = leftValue.isTrue(context);
        // The right operand is evaluated only when the left one does not decide.
        if (leftTrue == (code() == VsToken::LogicalOr)) {
            // "And" with a false left compares false == false and gives 0; "or" with a true left
            // compares true == true and gives 1. The result is the truth value, not the operand
            // itself.
            setTruth(out, leftTrue);
            return;
        }
        if (right() == nullptr) {
            setTruth(out, false);
            return;
        }
        VsValue rightValue;
        right()->evaluate(rightValue, context);
        setTruth(out, rightValue.isTrue(context));
        return;
    }
    if (right() == nullptr) {
        out.setNumber(0.0);
        return;
    }
    VsValue rightValue;
    right()->evaluate(rightValue, context);
    switch (code()) {
    case VsToken::Equal:
        setTruth(out, leftValue.equals(rightValue, context));
        return;
    case VsToken::NotEqual:
        setTruth(out, !leftValue.equals(rightValue, context));
        return;
    default:
        break;
    }
    if (leftValue.tag() == VsTag::Number && rightValue.tag() == VsTag::Number) {
        const double a = leftValue.number();
        const double b = rightValue.number();
        // Without this test a NaN, being neither less nor greater, would get order 0, and "<=" and
        // ">=" would hold.
        if (std::isnan(a) || std::isnan(b)) {
            setTruth(out, false);
            return;
        }
        setTruth(out, vsRelationHolds(code(), a < b ? -1 : (a > b ? 1 : 0)));
        return;
    }
    // Comes after the equality cases, so undefined can still be tested with "==" and "!="; only an
    // ordering against it has no truth value.
    if (leftValue.tag() == VsTag::Undefined || rightValue.tag() == VsTag::Undefined) {
        out.clear();
        return;
    }
    // Reached when at least one side is not a number, so the order is that of the characters: "10"
    // is less than "9", because '1' comes before '9'.
    GString a;
    GString b;
    leftValue.toText(context, a);
    rightValue.toText(context, b);
    setTruth(out, vsRelationHolds(code(), vsCompareTextUnits(a.text(), b.text())));
}

void VsUArithOp::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsValue value;
    evaluateOptional(operand(), value, context);
    if (value.tag() != VsTag::Number) {
        reportAtLocation(context, L"Need numeric expression for unary operator in %s");
        return;
    }
    if (code() == VsToken::BitNot) {
        // The result is signed: ~5 gives -6 and ~0 gives -1.
        out.setNumber(vsBitNotNumber(value.number()));
    } else {
        // Any code other than BitNot ends up here as negation.
        out.setNumber(-value.number());
    }
}

void VsULogicOp::evaluate(VsValue& out, VsContext& context) {
    VsDepthGuard guard(context);
    if (!guard.entered()) {
        out.clear();
        return;
    }
    VsValue value;
    evaluateOptional(operand(), value, context);
    // A number is tested against 0 (so !NaN is 0); isTrue counts NaN as true too.
    setTruth(out, value.tag() == VsTag::Number ? value.number() == 0.0 : !value.isTrue(context));
}

void VsIncDec::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsValue old;
    evaluateOptional(operand(), old, context);
    // A copy, so that the old value survives for the postfix form.
    VsValue updated(old);
    if (old.tag() == VsTag::Number) {
        updated.setNumber(old.number() + (increment_ ? 1.0 : -1.0));
    } else {
        reportAtLocation(context, L"Need numeric expression for increment operator in %s");
    }
    // Holds what the target refers to until the assignment is done.
    VsValue holder;
    VsVar* target = operand() != nullptr ? operand()->evaluateToObject(context, holder) : nullptr;
    if (target != nullptr) {
        // Takes whatever the target's assign gives back and is dropped; the operator's own result
        // is chosen below.
        VsValue assigned;
        target->assign(assigned, updated, context);
    } else {
        reportError(scriptReporter(context), L"script error:%s in %s", L"++:Cant get variable",
                    locationText(context).text());
    }
    // With i at 5, ++i gives 6 and i++ gives 5, while 6 is what the target was assigned in both
    // forms.
    out = prefix_ ? std::move(updated) : std::move(old);
}

void VsCondExpr::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered() || condition() == nullptr) return;
    // Declared outside the block so that the condition's value is released before the chosen
    // branch runs. Only that branch is evaluated.
    bool holds;
    {
        VsValue value;
        condition()->evaluate(value, context);
        holds = value.isTrue(context);
    }
    VsExpr* picked = holds ? thenExpr() : elseExpr();
    if (picked == nullptr) {
        out.setNumber(0.0);
        return;
    }
    picked->evaluate(out, context);
}

// The left side runs only for its effects, so (1, 2) gives 2. If the right side is missing, the
// left one has still run and the result is 0.
void VsComma::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered()) return;
    if (left() != nullptr) {
        VsValue discarded;
        left()->evaluate(discarded, context);
    }
    if (right() == nullptr) {
        out.setNumber(0.0);
        return;
    }
    right()->evaluate(out, context);
}

void VsArrayVar::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered() || array() == nullptr || index() == nullptr) return;
    int32_t i = 0;
    // The index is settled first, so a bad subscript returns before the array expression is
    // evaluated.
    if (evaluateIndex(index(), context, i) == IndexKind::NotNumber) {
        reportAtLocation(context, L"Arrary subscript must be number in %s");
        return;
    }
    if (i < 0) {
        reportError(scriptReporter(context), L"Arrary subscript %d out of range in %s", i,
                    locationText(context).text());
        return;
    }
    // Must live until getElement returns, because object is a bare pointer that this value may be
    // keeping alive.
    VsValue holder;
    VsVar* object = array()->evaluateToObject(context, holder);
    if (object == nullptr) {
        GReporter* reporter = scriptReporter(context);
        // Reading through something that is no array is reported only if the reporter echoes
        // errors as status; assign below reports it in any case.
        if (reporter != nullptr && reporter->echoesErrorsAsStatus())
            reportError(reporter, L"script error: Bad array variable");
        return;
    }
    object->getElement(out, i, context);
}

// VsAssign has already evaluated the value when it calls this, so a[i] = v runs v, then i, then a.
void VsArrayVar::assign(VsValue& out, const VsValue& value, VsContext& context) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered() || array() == nullptr || index() == nullptr) return;
    int32_t i = 0;
    if (evaluateIndex(index(), context, i) == IndexKind::NotNumber) {
        reportAtLocation(context, L"Arrary subscript must be number in %s");
        return;
    }
    if (i < 0) {
        reportAtLocation(context, L"Arrary subscript out of range in %s");
        return;
    }
    VsValue holder;
    VsVar* object = array()->evaluateToObject(context, holder);
    if (object == nullptr) {
        reportError(scriptReporter(context), L"script error:%s in %s", L"Bad array variable",
                    locationText(context).text());
        return;
    }
    object->setElement(out, value, i, context);
}

// Lets an element serve as a target or as an array in turn. For a[1][2] the outer node evaluates
// 2, then asks the inner node, which evaluates 1 and then a; the reference it returns supplies
// element 2.
VsVar* VsArrayVar::evaluateToObject(VsContext& context, VsValue& out) {
    out.clear();
    VsDepthGuard guard(context);
    if (!guard.entered() || array() == nullptr || index() == nullptr) return nullptr;
    int32_t i = 0;
    if (evaluateIndex(index(), context, i) == IndexKind::NotNumber) {
        reportAtLocation(context, L"Arrary subscript must be number in %s");
        return nullptr;
    }
    if (i < 0) {
        reportAtLocation(context, L"Array subscript out of range in %s");
        return nullptr;
    }
    VsValue arrayValue;
    VsVar* object = array()->evaluateToObject(context, arrayValue);
    // No message here: the null goes back to the caller, which decides whether to report it.
    if (object == nullptr) return nullptr;
    // A new element reference holds its array; out keeps the reference alive for the caller.
    VsVar* element = object->elementRef(i, context);
    if (element != nullptr) out.setObject(element);
    return element;
}

// The declarators run for their effects alone, and the result stays cleared.
void VsVarStatementExpr::evaluate(VsValue& out, VsContext& context) {
    out.clear();
    if (declarators_) declarators_->execute(context);
}
