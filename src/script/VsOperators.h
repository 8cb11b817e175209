#pragma once

// Constant and operator nodes of the expression tree. Operator codes are the token codes (VsTokens.h).

#include <cstdint>
#include <memory>

#include "script/VsExpr.h"
#include "script/VsValue.h"

// A literal: undefined (what the literal null compiles to), a number or a constant string, whose text the
// constant owns.
class VsConstant : public VsExpr {
public:
    VsConstant() = default;
    explicit VsConstant(double number) : value_(number) {}
    explicit VsConstant(std::unique_ptr<wchar_t[]> text) : text_(std::move(text)) {
        value_.setConstantString(text_.get());
    }

    void evaluate(VsValue& out, VsContext& context) override;
    const VsValue& value() const { return value_; }

private:
    std::unique_ptr<wchar_t[]> text_;
    VsValue value_;
};

// Either side may be null: then nothing is assigned. Only a variable (VsVar) is assigned to.
class VsAssign : public VsExpr {
public:
    VsAssign(VsExpr* target, VsExpr* value)
        : target_(target), value_(value), targetVar_(dynamic_cast<VsVar*>(target)) {}
    void evaluate(VsValue& out, VsContext& context) override;

    VsExpr* target() const { return target_.get(); }
    VsExpr* value() const { return value_.get(); }

private:
    VsExprRef target_;
    VsExprRef value_;
    VsVar* targetVar_;  // the target when it is a variable, held through target_
};

// Binary operators with a left and a right operand.
class VsBinaryExpr : public VsExpr {
public:
    VsBinaryExpr(VsExpr* left, VsExpr* right, int32_t code) : left_(left), right_(right), code_(code) {}

    VsExpr* left() const { return left_.get(); }
    VsExpr* right() const { return right_.get(); }
    int32_t code() const { return code_; }

private:
    VsExprRef left_;
    VsExprRef right_;
    int32_t code_;
};

class VsArith : public VsBinaryExpr {
public:
    using VsBinaryExpr::VsBinaryExpr;
    void evaluate(VsValue& out, VsContext& context) override;
};

class VsLogicOp : public VsBinaryExpr {
public:
    using VsBinaryExpr::VsBinaryExpr;
    void evaluate(VsValue& out, VsContext& context) override;
};

class VsUnaryExpr : public VsExpr {
public:
    VsUnaryExpr(VsExpr* operand, int32_t code) : operand_(operand), code_(code) {}

    VsExpr* operand() const { return operand_.get(); }
    int32_t code() const { return code_; }

private:
    VsExprRef operand_;
    int32_t code_;
};

class VsUArithOp : public VsUnaryExpr {
public:
    using VsUnaryExpr::VsUnaryExpr;
    void evaluate(VsValue& out, VsContext& context) override;
};

class VsULogicOp : public VsUnaryExpr {
public:
    using VsUnaryExpr::VsUnaryExpr;
    void evaluate(VsValue& out, VsContext& context) override;
};

class VsIncDec : public VsExpr {
public:
    VsIncDec(VsExpr* operand, bool increment, bool prefix)
        : operand_(operand), increment_(increment), prefix_(prefix) {}
    void evaluate(VsValue& out, VsContext& context) override;

    VsExpr* operand() const { return operand_.get(); }
    bool isIncrement() const { return increment_; }
    bool isPrefix() const { return prefix_; }

private:
    VsExprRef operand_;
    bool increment_;
    bool prefix_;
};

class VsCondExpr : public VsExpr {
public:
    VsCondExpr(VsExpr* condition, VsExpr* thenExpr, VsExpr* elseExpr)
        : condition_(condition), then_(thenExpr), else_(elseExpr) {}
    void evaluate(VsValue& out, VsContext& context) override;

    VsExpr* condition() const { return condition_.get(); }
    VsExpr* thenExpr() const { return then_.get(); }
    VsExpr* elseExpr() const { return else_.get(); }

private:
    VsExprRef condition_;
    VsExprRef then_;
    VsExprRef else_;
};

class VsComma : public VsExpr {
public:
    VsComma(VsExpr* left, VsExpr* right) : left_(left), right_(right) {}
    void evaluate(VsValue& out, VsContext& context) override;

    VsExpr* left() const { return left_.get(); }
    VsExpr* right() const { return right_.get(); }

private:
    VsExprRef left_;
    VsExprRef right_;
};

// Element access a[i]: the index is evaluated before the array, each time the node is used.
class VsArrayVar : public VsVar {
public:
    VsArrayVar(VsExpr* array, VsExpr* index) : array_(array), index_(index) {}
    void evaluate(VsValue& out, VsContext& context) override;
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    // The element reference of the array object, which that object keeps; the array value stays in out.
    VsVar* evaluateToObject(VsContext& context, VsValue& out) override;

    VsExpr* array() const { return array_.get(); }
    VsExpr* index() const { return index_.get(); }

private:
    VsExprRef array_;
    VsExprRef index_;
};

// "var" declarations standing as the initialiser of a "for".
class VsVarStatementExpr : public VsExpr {
public:
    explicit VsVarStatementExpr(VsStatementList* declarators) : declarators_(declarators) {}
    void evaluate(VsValue& out, VsContext& context) override;
    VsStatementList* declarators() const { return declarators_.get(); }

private:
    std::unique_ptr<VsStatementList> declarators_;
};
