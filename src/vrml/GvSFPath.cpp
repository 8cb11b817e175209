/*
 * Keeps a node path as a field value. Reading goes through a node list, text output gives a
 * summary, and the automation accessors copy between the held path and separate path objects.
 */
#include "vrml/GvSFPath.h"

#include "vrml/AStream.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GvSFPath, GvSField)

GvSFPath::GvSFPath(const GvPath& path) : path_(path)
{
    clearFlag(kDefault);
}

int32_t GvSFPath::interpolate(const GvField*, const GvField*, float)
{
    return 1;
}

bool GvSFPath::readValue(GvTextParser& parser)
{
    GvMFNode nodes;
    const bool ok = nodes.readValue(parser);
    // Runs after a failed read too, so the path then reflects whatever the list holds.
    path_.setFromNodeList(nodes);
    return ok;
}

bool GvSFPath::writeValue(AStream& stream)
{
    if (path_.isEmpty() || path_.getNodeAt(0) == nullptr)
        stream.writeWord(L"NULL");
    return false;
}

bool GvSFPath::toText(GString& text) const
{
    if (path_.isEmpty()) {
        text = L"[]";
        return true;
    }
    text = L"[";
    for (int32_t i = 0; i < path_.getCount(); ++i) {
        if (i > 0)
            text.append(L" -> ");
        const GvNode* node = path_.getNodeAt(i);
        text.append(node != nullptr ? node->typeName() : L"undefined");
        text.append(L"{}");
    }
    text.append(L"]");
    return false;
}

bool GvSFPath::fromText(const wchar_t*)
{
    return false;
}

const GvField& GvSFPath::copyFrom(const GvField& other)
{
    // The cast is unchecked: other must be a GvSFPath.
    path_.assign(static_cast<const GvSFPath&>(other).path_);
    return other;
}

void GvSFPath::setValue(const GvPath& path)
{
    path_.assign(path);
    touchAfterSet();
}

HRESULT GvSFPath::setValue(Path* path)
{
    if (path == nullptr) {
        path_.clear();
        touchAfterSet();
        return S_OK;
    }
    // A path object of another implementation gives null here, and the held path stays as it was.
    const auto* native = dynamic_cast<const GvPath*>(path);
    if (native == nullptr)
        return E_INVALIDARG;
    setValue(*native);
    return S_OK;
}

HRESULT GvSFPath::getValue(Path** path) const
{
    if (path == nullptr)
        return E_POINTER;
    auto* copy = new GvPath(path_);
    // This reference goes to the caller, who releases it.
    copy->AddRef();
    *path = copy;
    return S_OK;
}
