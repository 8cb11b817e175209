// The pixel units a world declares in its head (X3D META entries) or in its top-level WorldInfo (VRML97).

#include <charconv>
#include <cstdint>
#include <string>

#include "base/GString.h"
#include "io/GReporter.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvScene.h"

namespace {

enum class PixelKey { kMetric, kWidth, kHeight };

struct PixelKeyName {
    const wchar_t* name;
    PixelKey key;
};

constexpr PixelKeyName kPixelKeys[] = {
    {L"pixelMetric", PixelKey::kMetric}, {L"pixelWidth", PixelKey::kWidth}, {L"pixelHeight", PixelKey::kHeight}};

// A whole number of pixels from 1 on; false for anything else.
bool readPixelCount(const wchar_t* text, int32_t& count)
{
    const std::string narrow = stringToUtf8(text);
    const char* end = narrow.data() + narrow.size();
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(narrow.data(), end, value);
    if (error != std::errc() || stop != end || value < 1)
        return false;
    count = value;
    return true;
}

// Applies one entry to the scene; false when its value does not read.
bool applyPixelEntry(GvScene& scene, PixelKey key, const wchar_t* value)
{
    switch (key) {
    case PixelKey::kMetric:
        if (wideEqualsNoCase(value, L"true")) {
            scene.pixelMetric = true;
            return true;
        }
        if (wideEqualsNoCase(value, L"false")) {
            scene.pixelMetric = false;
            return true;
        }
        return false;
    case PixelKey::kWidth:
        return readPixelCount(value, scene.pixelWidth);
    case PixelKey::kHeight:
        return readPixelCount(value, scene.pixelHeight);
    }
    return false;
}

void takePixelEntry(GvScene& scene, const wchar_t* name, const wchar_t* value, GReporter* reporter,
                    const wchar_t* sourceName)
{
    for (const PixelKeyName& entry : kPixelKeys) {
        if (wideEquals(name, entry.name) == 0)
            continue;
        // The message shows the value's start: a long one would not fit the reporter's line.
        if (!applyPixelEntry(scene, entry.key, value != nullptr ? value : L"") && reporter != nullptr)
            reportWarning(reporter, L"%s: %s \"%.40s\" is not %s; left out", sourceName, entry.name,
                          value != nullptr ? value : L"",
                          entry.key == PixelKey::kMetric ? L"true or false" : L"a whole number of pixels above 0");
        return;
    }
}

// The MetadataStrings of the head's MetadataSet, each with one value.
template <class Visit>
void forEachMetaEntry(const GvScene& scene, Visit&& visit)
{
    const GvNode* head = scene.metadata.getValue();
    if (!gvIsMetadataOfClass(head, L"GvMetadataSet"))
        return;
    const auto* entries = rtCast<GvMFNode>(head->getFieldByName(L"value"));
    for (int32_t i = 0; entries != nullptr && i < entries->getCount(); ++i) {
        const auto* entry = rtCast<GvMetadataObject>(entries->get1Value(i));
        const auto* values = entry != nullptr ? rtCast<GvMFString>(entry->getFieldByName(L"value")) : nullptr;
        if (values != nullptr && values->getCount() == 1)
            visit(entry->name.getValue().text(), (*values)[0].text());
    }
}

}  // namespace

void GvScene::readPixelMetric(GReporter* reporter, const wchar_t* sourceName)
{
    sourceName = sourceName != nullptr ? sourceName : L"";
    pixelMetric = false;
    pixelWidth = 0;
    pixelHeight = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        const GvNode* node = children.get1Value(i);
        const auto* lines = rtCast<GvInfoNode>(node) != nullptr ? rtCast<GvMFString>(node->getFieldByName(L"info"))
                                                                : nullptr;
        if (lines == nullptr)
            continue;
        for (const PixelKeyName& entry : kPixelKeys) {
            GString value;
            if (lines->findParameter(entry.name, value))
                takePixelEntry(*this, entry.name, value.text(), reporter, sourceName);
        }
        break;
    }
    // The head has the last word.
    forEachMetaEntry(*this, [&](const wchar_t* name, const wchar_t* value) {
        takePixelEntry(*this, name, value, reporter, sourceName);
    });
}
