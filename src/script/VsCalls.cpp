/*
 * Evaluates the parts of a script that call or reach into something: script functions, built-ins,
 * methods, Math, new, members and local slots. A function call evaluates its arguments in the
 * caller's context into an array of slots, hangs a frame over them on the call node and runs the
 * body in an inner context, where VsArgOrLocal finds them by index. Methods and members ask their
 * object expression for an object and pass the name on to it; a null object expression stands for
 * Math. Depth guards bound how far evaluation can nest.
 */
#include "script/VsCalls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "io/GReporter.h"
#include "script/VsArrayCollector.h"
#include "script/VsCallTimer.h"
#include "script/VsField.h"
#include "script/VsFunctionDef.h"
#include "script/VsMath.h"
#include "script/VsScriptRuntime.h"
#include "script/VsSFString.h"
#include "script/VsProgram.h"
#include "script/VsStatement.h"

namespace {

// A null list stands for no arguments, so the constructors need no test of their own.
void copyArguments(VsExprList& to, const VsExprList* from) {
    if (from == nullptr) return;
    for (int32_t i = 0; i < from->count(); ++i) to.append(from->at(i));
}

// A member or method name comes from the script: it goes to the session's name table within its bound.
// Past it the name stays the empty atom, which no object offers.
GAtom memberAtom(const wchar_t* name, GAtomTable* names) {
    GAtom atom;
    GAtom::tryFromText(name != nullptr ? name : L"", atom, names);
    return atom;
}

// A new SFString wrapper over the value's text, held by holder.
VsVar* stringWrapper(const VsValue& value, VsContext& context, VsValue& holder) {
    GString text;
    const GString* field = nullptr;
    // The value's own string field is preferred; toText is the way for a value that has none.
    if (value.getStringField(context, &field)) text = *field;
    else value.toText(context, text);
    auto* wrapper = new VsSFString(text);
    // The pointer returned is good only while holder keeps the wrapper, so callers declare the
    // holder in the scope where they use it.
    holder.setObject(wrapper);
    return wrapper;
}

}  // namespace

VsFunctionCall::VsFunctionCall(VsFunctionDef* function, const VsExprList* arguments) : function_(function) {
    copyArguments(arguments_, arguments);
}

VsFunctionCallByName::VsFunctionCallByName(const wchar_t* name, const VsExprList* arguments)
    : VsFunctionCall(nullptr, arguments), name_(name) {}

bool VsFunctionCallByName::resolve(const VsProgram& program) {
    // A call that is already bound stays bound, so resolving again changes nothing.
    if (function_ != nullptr) return true;
    function_ = program.findFunction(name_.text());
    // The name is kept on failure: a later program can still resolve it, and until then evaluate
    // treats the call as a built-in. A script function that is found therefore takes precedence
    // over a built-in of the same name.
    if (function_ == nullptr) return false;
    // Once bound the name has no more use, since callBuiltin is reached only while function_ is
    // null.
    name_ = GString();
    return true;
}

VsNewCall::VsNewCall(const wchar_t* typeName, const VsExprList* arguments, int32_t typeId)
    : typeName_(typeName), typeId_(typeId) {
    copyArguments(arguments_, arguments);
}

// Parse-time warnings go to the compiling program's reporter only while it echoes errors as status.
static bool echoes(const GReporter* reporter) { return reporter != nullptr && reporter->echoesErrorsAsStatus(); }

VsMethodCall::VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments, GReporter* reporter,
                           GAtomTable* names)
    : object_(object), name_(memberAtom(name, names)) {
    copyArguments(arguments_, arguments);
    if (object != nullptr) return;
    // Has to follow copyArguments, because the argument count helps to choose the function. The
    // choice is made once here, so evaluation compares no Math names.
    math_ = mathFunctionFor(name, arguments_.count());
    if (math_ == VsMathFunction::Unknown) {
        if (echoes(reporter))
            reportWarning(reporter, L"script error: Unknown function Math.%s with %d arguments", name,
                          arguments_.count());
    }
}

VsMathFunction VsMethodCall::mathFunctionFor(const wchar_t* name, int32_t argumentCount) {
    struct Entry {
        std::wstring_view name;
        int32_t count;  // -1: any count
        VsMathFunction function;
    };
    using F = VsMathFunction;
    // The first match wins, so "round" with two arguments has to stand before the "round" that
    // takes any count. "max" with three arguments matches no row and gives Unknown.
    static constexpr Entry kFunctions[] = {
        {L"abs", -1, F::Abs},     {L"acos", -1, F::Acos},   {L"asin", -1, F::Asin},
        {L"atan", -1, F::Atan},   {L"ceil", -1, F::Ceil},   {L"cos", -1, F::Cos},
        {L"exp", -1, F::Exp},     {L"floor", -1, F::Floor}, {L"log", -1, F::Log},
        {L"sin", -1, F::Sin},     {L"sqrt", -1, F::Sqrt},   {L"tan", -1, F::Tan},
        {L"sinh", -1, F::Sinh},   {L"cosh", -1, F::Cosh},   {L"tanh", -1, F::Tanh},
        {L"max", 2, F::Max},      {L"min", 2, F::Min},      {L"pow", 2, F::Pow},
        {L"atan2", 2, F::Atan2},  {L"round", 2, F::RoundDecimals}, {L"round", -1, F::Round},
        {L"random", -1, F::Random}, {L"randomGaussian", -1, F::RandomGaussian}, {L"noise", -1, F::Noise},
        {L"isNan", -1, F::IsNan}, {L"isFinite", -1, F::IsFinite}, {L"logb", -1, F::Logb},
    };
    const std::wstring_view text(name != nullptr ? name : L"");
    for (const Entry& entry : kFunctions)
        if (entry.name == text && (entry.count < 0 || entry.count == argumentCount)) return entry.function;
    return VsMathFunction::Unknown;
}

VsMemberAccess::VsMemberAccess(VsExpr* object, const wchar_t* name, GReporter* reporter, GAtomTable* names)
    : object_(object), name_(memberAtom(name, names)) {
    if (object != nullptr) return;
    // The constant is found once, at construction; evaluate only hands out the stored number.
    hasMathConstant_ = mathConstantFor(name, mathConstant_);
    if (!hasMathConstant_) {
        if (echoes(reporter)) reportWarning(reporter, L"script error: %s no such member", name);
    }
}

bool VsMemberAccess::mathConstantFor(const wchar_t* name, double& value) {
    struct Entry {
        std::wstring_view name;
        double value;
    };
    static constexpr Entry kConstants[] = {
        {L"E", 2.718281828459045},          {L"LN10", 2.302585092994046}, {L"LN2", 0.6931471805599453},
        {L"PI", 3.141592653589793},         {L"SQRT1_2", 0.7071067811865476},
        {L"SQRT2", 1.4142135623730951},
    };
    const std::wstring_view text(name != nullptr ? name : L"");
    for (const Entry& entry : kConstants) {
        if (entry.name == text) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

int32_t VsNewCall::typeIdForName(const wchar_t* typeName) {
    struct Entry {
        std::wstring_view name;
        int32_t typeId;
    };
    // Names are compared exactly, including case, and several can share an id: "Float" and
    // "SFFloat" both give 6. No entry uses 0, which marks an unknown name and makes
    // VsNewCall::evaluate report an undefined class.
    static constexpr Entry kTypes[] = {
        {L"SFBool", 1},      {L"SFColor", 4},     {L"SFColorRGBA", 39}, {L"SFFloat", 6},    {L"Float", 6},
        {L"SFDouble", 33},   {L"Double", 33},     {L"SFImage", 2},      {L"SFInt32", 8},    {L"Int", 8},
        {L"SFNode", 10},     {L"SFRotation", 12}, {L"SFString", 14},    {L"String", 14},    {L"SFTime", 3},
        {L"SFVec2f", 16},    {L"SFVec2d", 35},    {L"SFVec3f", 18},     {L"SFVec3d", 37},   {L"SFVec4f", 29},
        {L"MFBool", 31},     {L"MFColor", 5},     {L"MFFloat", 7},      {L"MFDouble", 34},  {L"MFInt32", 9},
        {L"MFNode", 11},     {L"MFRotation", 13}, {L"MFString", 15},    {L"MFVec2f", 17},   {L"MFVec2d", 36},
        {L"MFVec3f", 19},    {L"MFVec3d", 38},    {L"MFVec4f", 30},     {L"SFMatrix", 22},  {L"VrmlMatrix", 22},
        {L"MFTime", 25},     {L"SFURL", 26},      {L"MFURL", 27},       {L"Array", 42},     {L"Date", 41},
        {L"SFPath", 43},     {L"SFBlob", 44},
    };
    const std::wstring_view name(typeName != nullptr ? typeName : L"");
    for (const Entry& entry : kTypes)
        if (entry.name == name) return entry.typeId;
    return 0;
}

namespace {

// Puts the call's remembered frame back however its body ends.
class FrameRestore {
public:
    // Refers to the live frame pointer but copies its old value, so it has to be built before the
    // pointer is changed.
    FrameRestore(VsFrame*& current, VsFrame* remembered) : current_(current), remembered_(remembered) {}
    ~FrameRestore() { current_ = remembered_; }
    FrameRestore(const FrameRestore&) = delete;
    FrameRestore& operator=(const FrameRestore&) = delete;

private:
    VsFrame*& current_;
    VsFrame* remembered_;
};

}  // namespace

void VsFunctionCall::evaluate(VsValue& out, VsContext& context) { call(out, context, context.script); }

void VsFunctionCall::call(VsValue& out, VsContext& context, VsScriptHost* script) {
    // The stop flag, the call budget and the depth are tested before anything is evaluated. When
    // one of them ends the call, out is left as it came in.
    if (context.stopRequested()) {
        reportScriptStopped(context);
        return;
    }
    if (VsCallTimer::stopsRunningCall(context)) return;
    if (context.depth > kVsMaxCallDepth) {
        reportError(scriptReporter(context), L"To deep function call recursion %d in %s", context.depth,
                    locationText(context).text());
        return;
    }
    // Entered before the arguments are evaluated, since an argument can itself be a call and nest
    // deeper.
    const VsDepthGuard guard(context, kVsCallEvaluationWeight);
    if (!guard.entered() || function_ == nullptr) return;
    // Declared before the slots and the frame, so it is destroyed after them and still covers the
    // release of their values.
    const VsArrayCollector::RunningScope running(context.runtime != nullptr ? &context.runtime->arrays : nullptr);

    // The parameters take the first slots and the function's other locals the rest, so the slot
    // count must not be smaller than the parameter count: the argument loop writes by index
    // without a further test.
    const int32_t parameters = function_->getParameterCount();
    const int32_t slotCount = function_->getSlotCount();
    VsValue inlineSlots[kInlineSlots];
    std::unique_ptr<VsValue[]> heapSlots;
    VsValue* slots = nullptr;
    // Small functions keep their slots on the machine stack. Without any slots the pointer stays
    // null, and the frame's count of 0 keeps VsArgOrLocal from following it.
    if (slotCount > kInlineSlots) {
        heapSlots = std::make_unique<VsValue[]>(static_cast<size_t>(slotCount));
        slots = heapSlots.get();
    } else if (slotCount > 0) {
        slots = inlineSlots;
    }

    const int32_t given = arguments_.count();
    // A call with no other call running around it is not warned about, whatever number of
    // arguments it has. A mismatch does not stop the call in either case.
    if (given != parameters && context.runningCall != nullptr) {
        GReporter* reporter = scriptReporter(context);
        if (echoes(reporter))
            reportWarning(reporter,
                          L"script error:  argument count #%d  mismatch for function %s with %d arguments not "
                          L"defined in %s",
                          given, function_->getName().text(), parameters, locationText(context).text());
    }
    // Extra arguments are not evaluated; arguments run in the caller's context, before the new frame.
    const int32_t used = std::min(given, parameters);
    // With three arguments for two parameters, the third is skipped together with its side
    // effects. With one argument for two parameters, the second slot keeps its default value.
    for (int32_t i = 0; i < used; ++i) {
        if (VsExpr* argument = arguments_.at(i)) argument->evaluate(slots[i], context);
    }

    VsFrame frame;
    frame.slots = slots;
    frame.count = slotCount;
    {
        // In a recursive function this same node can already be running with a frame of its own.
        // Without the restore, the outer run would go on with a pointer to a frame that no longer
        // exists.
        const FrameRestore restore(frame_, frame_);
        frame_ = &frame;
        if (const VsStatementList* body = function_->getBody()) {
            // The inner context names this node as the running call, which is how the body gets at
            // the frame set just above.
            VsContext inner(context, this, script);
            // Only a return ends the body: a break or continue outside any loop has no further effect.
            for (int32_t i = 0; i < body->count(); ++i) {
                VsStatement* statement = body->at(i);
                if (statement != nullptr && statement->execute(inner) == kVsReturn) break;
            }
        }
    }
    // A body that ends without a return leaves returnValue at its default, and that is what out
    // receives.
    out = std::move(frame.returnValue);
}

void VsFunctionCallByName::evaluate(VsValue& out, VsContext& context) {
    // A bound call takes its depth guard inside call. The built-in path below needs its own,
    // because the arguments of a built-in can nest as well.
    if (function_ != nullptr) {
        VsFunctionCall::evaluate(out, context);
        return;
    }
    const VsDepthGuard guard(context);
    if (guard.entered()) callBuiltin(out, context);
}

void VsArgOrLocal::evaluate(VsValue& out, VsContext& context) {
    const VsFrame* frame = context.frame();
    // A slot index past the frame is not read, and ends in the same report as a variable that was
    // never set.
    if (frame != nullptr && slot_ < frame->count) out.assign(frame->slots[slot_]);
    if (out.tag() != VsTag::Undefined) return;
    // The function is needed only to name the variable in the message. Without one, or with an
    // index outside its slots, the name is left blank.
    const VsFunctionDef* function = context.runningCall != nullptr ? context.runningCall->function() : nullptr;
    const wchar_t* name = function != nullptr && slot_ < function->getSlotCount()
                              ? function->getSlotName(slot_).text()
                              : nullptr;
    reportError(scriptReporter(context), L"Use of uninitialized local var %s in %s", name != nullptr ? name : L"",
                locationText(context).text());
}

// Puts the slot's value in out and returns the object it holds. For a number or a string it
// returns this node, not null, so callers have to look at out before they use the pointer. Unlike
// evaluate, it does not report a slot that was never set.
VsVar* VsArgOrLocal::evaluateToObject(VsContext& context, VsValue& out) {
    const VsFrame* frame = context.frame();
    if (frame != nullptr && slot_ < frame->count) out.assign(frame->slots[slot_]);
    if (out.tag() == VsTag::Object) {
        if (auto* object = dynamic_cast<VsVar*>(out.object())) return object;
    }
    return this;
}

void VsArgOrLocal::assign(VsValue& out, const VsValue& value, VsContext& context) {
    VsFrame* frame = context.frame();
    if (frame != nullptr && slot_ < frame->count) frame->slots[slot_].assign(value);
    // An assignment is itself an expression: out passes the value on, so "a = b = 3" sets both
    // variables.
    out.assign(value);
}

void VsNewCall::evaluate(VsValue& out, VsContext& context) {
    const VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsField* wrapper = typeId_ != 0 ? VsField::create(typeId_) : nullptr;
    if (wrapper == nullptr) {
        reportError(scriptReporter(context), L"new of an undefined class in %s", locationText(context).text());
        return;
    }
    // Holds the new wrapper while construct runs. On return it lets go, and the wrapper lives on
    // only if something else, such as out, holds it by then.
    const VsValue holder(wrapper);
    wrapper->construct(out, context, arguments_);
}

void VsMethodCall::evaluateMath(VsValue& out, VsContext& context) {
    // A missing argument, a null one, or one that is not a number counts as NaN; text is not
    // converted here.
    const auto numberOf = [&context, this](int32_t i) {
        VsValue value;
        if (i < arguments_.count() && arguments_.at(i) != nullptr) arguments_.at(i)->evaluate(value, context);
        return value.tag() == VsTag::Number ? value.number() : std::numeric_limits<double>::quiet_NaN();
    };
    // The first argument is evaluated even for a function Math does not have, which then gives undefined.
    const double a = arguments_.count() > 0 ? numberOf(0) : std::numeric_limits<double>::quiet_NaN();
    if (math_ == VsMathFunction::Unknown) return;
    // The second argument is evaluated only for functions that take two. Further ones are not
    // evaluated, so their side effects do not happen.
    const double b = vsMathTakesTwo(math_) ? numberOf(1) : 0.0;
    // A context of no Script's runtime draws the first number of a fresh sequence.
    VsRandom fresh;
    out.setNumber(vsMathApply(math_, a, b, context.runtime != nullptr ? context.runtime->random : fresh));
}

void VsMethodCall::evaluate(VsValue& out, VsContext& context) {
    const VsDepthGuard guard(context);
    if (!guard.entered()) return;
    // Tested before the object, which is therefore not evaluated under this name. Only the first
    // argument counts, and NaN stands in when it is missing or no number.
    if (name_.equalsText(L"MATH_exp")) {
        VsValue value;
        if (arguments_.count() > 0 && arguments_.at(0) != nullptr) arguments_.at(0)->evaluate(value, context);
        out.setNumber(std::exp(value.tag() == VsTag::Number ? value.number()
                                                            : std::numeric_limits<double>::quiet_NaN()));
        return;
    }
    if (object_.get() == nullptr) {
        evaluateMath(out, context);
        return;
    }
    VsValue value;
    VsVar* object = object_.get()->evaluateToObject(context, value);
    VsValue temporary;
    // A string gets a fresh wrapper whatever object came back, since VsArgOrLocal returns its own
    // node for one. The temporary is declared outside the branch so that the wrapper outlasts
    // callMethod.
    if (value.isString()) object = stringWrapper(value, context, temporary);
    if (object != nullptr) {
        object->callMethod(out, name_, arguments_, context);
        return;
    }
    // toString without arguments works even when there is no object: the expression is evaluated
    // once more, as a plain value, and its text becomes a new string object.
    if (arguments_.count() == 0 && name_.equalsText(L"toString")) {
        VsValue whole;
        object_.get()->evaluate(whole, context);
        GString text;
        whole.toText(context, text);
        out.setObject(new VsSFString(text));
        return;
    }
    reportError(scriptReporter(context), L"script error: Can't get object for method %s in %s", name_.text(),
                locationText(context).text());
}

void VsMemberAccess::evaluate(VsValue& out, VsContext& context) {
    if (object_.get() == nullptr) {
        // An unknown Math member leaves out unchanged and is not reported here.
        if (hasMathConstant_) out.setNumber(mathConstant_);
        return;
    }
    const VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsValue value;
    VsVar* object = object_.get()->evaluateToObject(context, value);
    if (value.tag() == VsTag::ConstantString || value.tag() == VsTag::StringObject) {
        // The length is read straight from the text, without building a wrapper. Any other member
        // of a string goes through one.
        if (name_.equalsText(L"length")) {
            GString text;
            value.toText(context, text);
            out.setNumber(text.length());
            return;
        }
        VsValue temporary;
        stringWrapper(value, context, temporary)->getMember(out, name_, context);
        return;
    }
    if (object != nullptr) {
        object->getMember(out, name_, context);
        return;
    }
    reportError(scriptReporter(context), L"script error: Can't get object for member %s in %s", name_.text(),
                locationText(context).text());
}

void VsMemberAccess::assign(VsValue& out, const VsValue& value, VsContext& context) {
    // Math members cannot be set: the assignment is dropped and out stays unchanged.
    if (object_.get() == nullptr) return;
    const VsDepthGuard guard(context);
    if (!guard.entered()) return;
    VsValue objectValue;
    VsVar* object = object_.get()->evaluateToObject(context, objectValue);
    if (object == nullptr) {
        reportError(scriptReporter(context), L"script error: Can't get object for member %s in %s", name_.text(),
                    locationText(context).text());
        return;
    }
    // The result of setMember is discarded. out receives the value that was assigned, whatever the
    // object made of it, so a chained assignment passes on the original.
    VsValue ignored;
    object->setMember(ignored, name_, value, context);
    out.assign(value);
}

VsVar* VsMemberAccess::evaluateToObject(VsContext& context, VsValue& out) {
    // Math has no object to offer, so the caller gets null and decides what that means.
    if (object_.get() == nullptr) return nullptr;
    const VsDepthGuard guard(context);
    if (!guard.entered()) return nullptr;
    VsValue objectValue;
    // A chain such as "a.b.c" is resolved from the left: the link for "c" asks the one for "b",
    // which asks "a". Each member link takes its own depth guard, so a long chain is bounded too.
    VsVar* object = object_.get()->evaluateToObject(context, objectValue);
    if (object == nullptr) {
        reportError(scriptReporter(context), L"script error: Can't get object for member %s in %s", name_.text(),
                    locationText(context).text());
        return nullptr;
    }
    // objectValue lets go of the owning object when this method returns, so the caller can count
    // only on what out holds. A null member is passed on without a report.
    VsVar* member = object->memberRef(name_, context);
    // The reference lives while out holds it.
    if (member != nullptr) out.setObject(member);
    return member;
}
