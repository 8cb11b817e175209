#include "script/VsCalls.h"

#include <string_view>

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

VsNewCall::VsNewCall(const wchar_t* typeName, const VsExprList* arguments, int32_t typeId)
    : typeName_(typeName), typeId_(typeId) {
    copyArguments(arguments_, arguments);
}

VsMethodCall::VsMethodCall(VsExpr* object, const wchar_t* name, const VsExprList* arguments)
    : object_(object), name_(name) {
    copyArguments(arguments_, arguments);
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
