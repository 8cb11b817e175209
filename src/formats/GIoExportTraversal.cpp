#include "formats/GIoExportTraversal.h"

#include "io/GTextEncoding.h"
#include "vrml/GvNode.h"
#include "vrml/GvProto.h"

RT_DEFINE_ABSTRACT_TYPE(GIoExportTraversal, GioTraversal)

GIoExportTraversal::GIoExportTraversal(const wchar_t* fileName) : GioTraversal(fileName) {}

GIoExportTraversal::GIoExportTraversal(AStreamMarkup& markup) : GioTraversal(markup) {}

GIoExportTraversal::~GIoExportTraversal() = default;

void GIoExportTraversal::setOptions(const wchar_t* text)
{
    GioTraversal::setOptions(text);
    static constexpr struct {
        const wchar_t* key;
        int32_t action;
    } kKeys[] = {{L"ignore", kIgnore}, {L"export", kExport}, {L"expand", kExpand}};
    const wchar_t* cursor = text;
    GString key;
    GString value;
    while (cursor != nullptr && nextOptionPair(cursor, key, value, L'=', L',')) {
        for (const auto& known : kKeys) {
            if (!key.equalsText(known.key))
                continue;
            const std::wstring names(value.text());
            size_t at = 0;
            while (at < names.size()) {
                const size_t end = names.find_first_of(L" \t", at);
                std::wstring name = names.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
                at = end == std::wstring::npos ? names.size() : end + 1;
                name = name.substr(0, name.find(L':'));
                if (!name.empty())
                    actions[name] = known.action;
            }
        }
    }
}

int32_t GIoExportTraversal::actionOf(GvNode& node, GvNode*& replacement) const
{
    replacement = nullptr;
    int32_t action = kExport;
    const auto named = actions.find(node.typeName());
    const auto proto = actions.find(L"PROTO");
    const bool declaration = rtCast<GvProto>(&node) != nullptr;
    if (named != actions.end()) {
        action = named->second;
    } else if (declaration && proto != actions.end()) {
        action = proto->second;
    } else if (inlineAsGroup != 0 && isOfClassNamed(node, L"GvInline")) {
        action = kInlineAsGroup;
    } else if (staticExport != 0) {
        static constexpr const wchar_t* kDynamic[] = {L"GvScript",           L"GvSensor",         L"GvInterpolatorNode",
                                                      L"GvTriggerNode",      L"GvX3DFollowerNode", L"GvProto",
                                                      L"GvRoute"};
        for (const wchar_t* kind : kDynamic) {
            if (isOfClassNamed(node, kind))
                action = kIgnore;
        }
    }
    if (action == kExpand || action == kInlineAsGroup) {
        // A PROTO instance stands for the first node of its body; one not yet expanded stands for nothing.
        GvNode* resolved = node.getEffectiveNode(false);
        if (resolved != &node || rtCast<GvProtoInstance>(&node) == nullptr)
            replacement = resolved;
    }
    return action;
}

bool GIoExportTraversal::writePlaceholder()
{
    GvNode* parent = parentNode();
    if (visitNesting < 2 || !isWriting() || parent == nullptr ||
        (!isOfClassNamed(*parent, L"GvSwitch") && !isOfClassNamed(*parent, L"GvLOD")))
        return false;
    if (markup != 0) {
        stream.beginElementOpen(L"Group", true);
        stream.closeEmptyElement();
    } else {
        stream.writeWord(L"Group");
        stream.beginItem();
        stream.beginNode();
        stream.endNode();
        stream.spacePending = 1;
    }
    return true;
}

int32_t GIoExportTraversal::writeNode(GNode& object)
{
    auto* node = rtCast<GvNode>(&object);
    if (node == nullptr)
        return GioTraversal::writeNode(object);
    path.push_back(node);
    GvNode* replacement = nullptr;
    const int32_t action = actionOf(*node, replacement);
    int32_t result;
    if (action == kExport) {
        result = node->write(*this);
    } else if (replacement != nullptr) {
        result = replacement->write(*this);
    } else if (action == kIgnore) {
        // A PROTO declaration holds no place among children.
        const bool placed = rtCast<GvProto>(node) == nullptr && writePlaceholder();
        result = placed ? 0 : -1;
    } else {
        const bool placed = writePlaceholder();
        result = placed || visitNesting < 2 ? 0 : -1;
    }
    path.pop_back();
    return result;
}
