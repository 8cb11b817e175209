#pragma once

// Call, "new", method, member and local-variable nodes of the expression tree.

#include <cstdint>
#include <memory>

#include "base/GAtom.h"
#include "base/GString.h"
#include "script/VsContext.h"
#include "script/VsExpr.h"
#include "script/VsValue.h"

class VsFunctionDef;
class VsProgram;

// The Math function a method call on Math runs, chosen at parse time by name and argument count.
enum class VsMathFunction : int32_t {
    Unknown = 0, Abs, Acos, Asin, Atan, Ceil, Cos, Exp, Floor, Log, Sin, Sqrt, Tan, Sinh, Cosh, Tanh,
    Max, Min, Pow, Atan2, RoundDecimals, Round, Random, RandomGaussian, Noise, IsNan, IsFinite, Logb,
};

// The argument and local slots and the return value of one running invocation. Both live on the machine
// stack of the call that runs it.
struct VsFrame {
    VsValue* slots = nullptr;
    int32_t count = 0;
    VsValue returnValue;
};

class VsFunctionCall : public VsExpr {
public:
    // Slots of a function with at most this many parameters and locals stay on the machine stack; larger
    // frames go to the heap, so a function with thousands of locals cannot exhaust the stack.
    static constexpr int32_t kInlineSlots = 16;

    // The call keeps its own list: each argument with a new reference.
    VsFunctionCall(VsFunctionDef* function, const VsExprList* arguments);
    // Calls with the context's Script.
    void evaluate(VsValue& out, VsContext& context) override;
    // Runs the function for the Script; the callee's variables resolve to that Script's fields. Refused
    // past the call depth or the evaluation bound, and while the browser stops its scripts.
    virtual void call(VsValue& out, VsContext& context, VsScriptHost* script);

    VsFunctionDef* function() const { return function_; }
    const VsExprList& arguments() const { return arguments_; }
    // The frame of the invocation running now; null when none runs.
    VsFrame* currentFrame() const { return frame_; }

protected:
    VsFunctionDef* function_;
    VsExprList arguments_;
    VsFrame* frame_ = nullptr;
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
    // The global functions: print, trace, parseInt, parseFloat, parseDouble, escape, unescape, toString,
    // toFloat; any other name or count is warned about.
    void callBuiltin(VsValue& out, VsContext& context);

    GString name_;
};

// An argument or local of the running function, by slot index.
class VsArgOrLocal : public VsVar {
public:
    explicit VsArgOrLocal(int32_t slot) : slot_(slot) {}
    // Reading a slot that holds undefined (a parameter not passed included) is reported.
    void evaluate(VsValue& out, VsContext& context) override;
    // The object the slot holds, else the variable itself, so an assignment reaches the slot.
    VsVar* evaluateToObject(VsContext& context, VsValue& out) override;
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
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
    // On Math an unknown name or count is warned about to reporter (the compiling program's) while it echoes
    // errors.
    // Member names go to names (the browser's name table; null: the process table within its bound).
    VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments, GReporter* reporter,
                 GAtomTable* names);
    void evaluate(VsValue& out, VsContext& context) override;

    static VsMathFunction mathFunctionFor(const wchar_t* name, int32_t argumentCount);

    VsExpr* object() const { return object_.get(); }
    VsMathFunction mathFunction() const { return math_; }
    GAtom name() const { return name_; }
    const VsExprList& arguments() const { return arguments_; }

private:
    // The first argument, and the second for the functions that take two, as numbers (NaN otherwise).
    void evaluateMath(VsValue& out, VsContext& context);

    VsExprRef object_;
    VsExprList arguments_;
    VsMathFunction math_ = VsMathFunction::Unknown;
    GAtom name_;
};

// A member access; a null object stands for Math, whose constant is chosen at parse time.
class VsMemberAccess : public VsVar {
public:
    // On Math an unknown name is warned about to reporter (the compiling program's) while it echoes errors.
    VsMemberAccess(VsExpr* object, const wchar_t* name, GReporter* reporter, GAtomTable* names);
    void evaluate(VsValue& out, VsContext& context) override;
    // Math's members cannot be assigned: nothing happens and the result is undefined.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    // The object's member reference, held by out; none on Math.
    VsVar* evaluateToObject(VsContext& context, VsValue& out) override;

    // The value of a Math constant; false for a name that is none.
    static bool mathConstantFor(const wchar_t* name, double& value);

    VsExpr* object() const { return object_.get(); }
    GAtom name() const { return name_; }
    bool hasMathConstant() const { return hasMathConstant_; }
    double mathConstant() const { return mathConstant_; }

private:
    VsExprRef object_;
    bool hasMathConstant_ = false;
    double mathConstant_ = 0.0;
    GAtom name_;
};
