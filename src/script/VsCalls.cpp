#include "script/VsCalls.h"

#include <string_view>

#include "io/GReporter.h"
#include "script/VsProgram.h"

namespace {

void copyArguments(VsExprList& to, const VsExprList* from) {
    if (from == nullptr) return;
    for (int32_t i = 0; i < from->count(); ++i) to.append(from->at(i));
}

}  // namespace

VsFunctionCall::VsFunctionCall(VsFunctionDef* function, const VsExprList* arguments) : function_(function) {
    copyArguments(arguments_, arguments);
}

VsFunctionCallByName::VsFunctionCallByName(const wchar_t* name, const VsExprList* arguments)
    : VsFunctionCall(nullptr, arguments), name_(name) {}

bool VsFunctionCallByName::resolve(const VsProgram& program) {
    if (function_ != nullptr) return true;
    function_ = program.findFunction(name_.text());
    if (function_ == nullptr) return false;
    name_ = GString();
    return true;
}

VsNewCall::VsNewCall(const wchar_t* typeName, const VsExprList* arguments, int32_t typeId)
    : typeName_(typeName), typeId_(typeId) {
    copyArguments(arguments_, arguments);
}

// Parse-time warnings go to the process-wide reporter only while it echoes errors as status.
static GReporter* echoingReporter() {
    GReporter* reporter = currentReporter();
    return reporter != nullptr && reporter->echoesErrorsAsStatus() ? reporter : nullptr;
}

VsMethodCall::VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments)
    : object_(object), name_(name) {
    copyArguments(arguments_, arguments);
    if (object != nullptr) return;
    math_ = mathFunctionFor(name, arguments_.count());
    if (math_ == VsMathFunction::Unknown) {
        if (GReporter* reporter = echoingReporter())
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

VsMemberAccess::VsMemberAccess(VsExpr* object, const wchar_t* name) : object_(object), name_(name) {
    if (object != nullptr) return;
    hasMathConstant_ = mathConstantFor(name, mathConstant_);
    if (!hasMathConstant_) {
        if (GReporter* reporter = echoingReporter()) reportWarning(reporter, L"script error: %s no such member", name);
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

// Calls, variables and member access run with the interpreter's call frames; until then they leave the
// caller's out value as it was (undefined).
void VsFunctionCall::evaluate(VsValue&, VsContext&) {}
void VsFunctionCallByName::evaluate(VsValue&, VsContext&) {}
void VsArgOrLocal::evaluate(VsValue&, VsContext&) {}
void VsNewCall::evaluate(VsValue&, VsContext&) {}
void VsMethodCall::evaluate(VsValue&, VsContext&) {}
void VsMemberAccess::evaluate(VsValue&, VsContext&) {}
