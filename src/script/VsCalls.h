#pragma once

// Call, "new", method, member and local-variable nodes of the expression tree.

#include <cstdint>
#include <memory>

#include "base/GString.h"
#include "script/VsExpr.h"

class VsFunctionDef;
class VsProgram;

// The Math function a method call on Math runs, chosen at parse time by name and argument count.
enum class VsMathFunction : int32_t {
    Unknown = 0, Abs, Acos, Asin, Atan, Ceil, Cos, Exp, Floor, Log, Sin, Sqrt, Tan, Sinh, Cosh, Tanh,
    Max, Min, Pow, Atan2, RoundDecimals, Round, Random, RandomGaussian, Noise, IsNan, IsFinite, Logb,
};

class VsFunctionCall : public VsExpr {
public:
    // The call keeps its own list: each argument with a new reference.
    VsFunctionCall(VsFunctionDef* function, const VsExprList* arguments);
    void evaluate(VsValue& out, VsContext& context) override;

    VsFunctionDef* function() const { return function_; }
    const VsExprList& arguments() const { return arguments_; }

protected:
    VsFunctionDef* function_;
    VsExprList arguments_;
};

// A call whose function was not defined yet when it was parsed: bound by name after the compile, or
// else a built-in function.
class VsFunctionCallByName : public VsFunctionCall {
public:
    VsFunctionCallByName(const wchar_t* name, const VsExprList* arguments);
    void evaluate(VsValue& out, VsContext& context) override;

    // Binds the call to the program's function of that name, when there is one; the name is then freed.
    bool resolve(const VsProgram& program);

    const GString& name() const { return name_; }

private:
    GString name_;
};

// An argument or local of the running function, by slot index.
class VsArgOrLocal : public VsVar {
public:
    explicit VsArgOrLocal(int32_t slot) : slot_(slot) {}
    void evaluate(VsValue& out, VsContext& context) override;
    int32_t slot() const { return slot_; }

private:
    int32_t slot_;
};

class VsNewCall : public VsExpr {
public:
    VsNewCall(const wchar_t* typeName, const VsExprList* arguments, int32_t typeId);
    void evaluate(VsValue& out, VsContext& context) override;

    // The type id that "new" makes for a class name (exact text); 0 for a name no wrapper has.
    static int32_t typeIdForName(const wchar_t* typeName);

    const GString& typeName() const { return typeName_; }
    const VsExprList& arguments() const { return arguments_; }
    int32_t typeId() const { return typeId_; }

private:
    GString typeName_;
    VsExprList arguments_;
    int32_t typeId_;
};

// A method call; a null object stands for Math.
class VsMethodCall : public VsExpr {
public:
    // On Math an unknown name or count is warned about while the process-wide reporter echoes errors.
    VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments);
    void evaluate(VsValue& out, VsContext& context) override;

    static VsMathFunction mathFunctionFor(const wchar_t* name, int32_t argumentCount);

    VsExpr* object() const { return object_.get(); }
    VsMathFunction mathFunction() const { return math_; }
    const GString& name() const { return name_; }
    const VsExprList& arguments() const { return arguments_; }

private:
    VsExprRef object_;
    VsExprList arguments_;
    VsMathFunction math_ = VsMathFunction::Unknown;
    GString name_;
};

// A member access; a null object stands for Math, whose constant is chosen at parse time.
class VsMemberAccess : public VsVar {
public:
    // On Math an unknown name is warned about while the process-wide reporter echoes errors.
    VsMemberAccess(VsExpr* object, const wchar_t* name);
    void evaluate(VsValue& out, VsContext& context) override;

    // The value of a Math constant; false for a name that is none.
    static bool mathConstantFor(const wchar_t* name, double& value);

    VsExpr* object() const { return object_.get(); }
    const GString& name() const { return name_; }
    bool hasMathConstant() const { return hasMathConstant_; }
    double mathConstant() const { return mathConstant_; }

private:
    VsExprRef object_;
    bool hasMathConstant_ = false;
    double mathConstant_ = 0.0;
    GString name_;
};
