#include "vrml/GvMemoryBudget.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "io/GReporter.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

bool GvMemoryBudget::charge(int64_t bytes, int64_t transientBytes)
{
    if (bytes <= 0) {
        release(-bytes);
        return true;
    }
    const int64_t held = std::max<int64_t>(0, transientBytes);
    int64_t current = charged_.load();
    do {
        if (current + bytes + held > limit_.load())
            return false;
    } while (!charged_.compare_exchange_weak(current, current + bytes));
    return true;
}

void GvMemoryBudget::release(int64_t bytes)
{
    if (bytes <= 0)
        return;
    int64_t current = charged_.load();
    while (!charged_.compare_exchange_weak(current, std::max<int64_t>(0, current - bytes))) {
    }
}

bool GvMemoryBudget::claimReport(Refusal kind)
{
    const auto bit = static_cast<uint32_t>(kind);
    return (reported_.fetch_or(bit) & bit) == 0;
}

bool GvMemoryBudget::countFile(const GString& name)
{
    const size_t key = std::hash<std::wstring_view>{}(std::wstring_view(name.text(), name.length()));
    const std::lock_guard<std::mutex> hold(filesLock_);
    if (files_.count(key) != 0)
        return true;
    if (files_.size() >= static_cast<size_t>(std::max(fileLimit_.load(), 0)))
        return false;
    files_.insert(key);
    return true;
}

bool GvMemoryBudget::countRequest(const GString& url, GReporter* reporter)
{
    if (countFile(url))
        return true;
    if (claimReport(Refusal::kFiles))
        reportError(reporter, kGvFileLimitMessage, fileLimit());
    return false;
}

int64_t gvListElementBytes(int32_t typeId)
{
    namespace id = GvFieldTypeId;
    switch (typeId) {
    case id::MFBool: return sizeof(GvMFBool::ValueType);
    case id::MFColor: return sizeof(GvMFColor::ValueType);
    case id::MFColorRGBA: return sizeof(GvMFColorRGBA::ValueType);
    case id::MFFloat: return sizeof(GvMFFloat::ValueType);
    case id::MFInt32: return sizeof(GvMFInt32::ValueType);
    case id::MFLong: return sizeof(GvMFLong::ValueType);
    case id::MFNode: return sizeof(GvMFNode::ValueType);
    case id::MFRotation: return sizeof(GvMFRotation::ValueType);
    case id::MFString: return sizeof(GvMFString::ValueType);
    case id::MFTime: return sizeof(GvMFTime::ValueType);
    case id::MFDouble: return sizeof(GvMFDouble::ValueType);
    case id::MFVec2f: return sizeof(GvMFVec2f::ValueType);
    case id::MFVec3f: return sizeof(GvMFVec3f::ValueType);
    case id::MFVec4f: return sizeof(GvMFVec4f::ValueType);
    case id::MFVec2d: return sizeof(GvMFVec2d::ValueType);
    case id::MFVec3d: return sizeof(GvMFVec3d::ValueType);
    default: return 16;
    }
}

int64_t gvListStorageBytes(const GvMField& list)
{
    return int64_t{list.getCapacity()} * gvListElementBytes(list.getTypeId());
}
