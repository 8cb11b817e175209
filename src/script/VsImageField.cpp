#include "script/VsImageField.h"

#include <cmath>
#include <cstdint>

#include "base/GCriticalSection.h"
#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

constexpr float kByteScale = 0.003921569f;

int64_t pixelCountOf(const GvSFImage& image) { return int64_t{image.getWidth()} * image.getHeight(); }

void reportBadImageArgument(VsContext& context, GAtom name, int32_t count)
{
    GReporter* global = scriptReporter(context);
    if (global != nullptr && global->echoesErrorsAsStatus())
        reportError(global, L"VsSFImage:Bad Argument for function %s . (Num Args = %d) in %s", name.text(), count,
                    locationText(context).text());
}

// A size written to "x", "y" or "comp": a number above 0, truncated; false for anything else.
bool sizeFrom(const VsValue& value, int32_t& out)
{
    if (value.tag() != VsTag::Number) return false;
    const double n = value.number();
    if (!(n > 0.0) || n >= 2147483648.0) return false;
    out = static_cast<int32_t>(n);
    return true;
}

}  // namespace

GvSFImage* VsSFImage::image(VsContext& context) { return static_cast<GvSFImage*>(field(context)); }

int32_t VsSFImage::getLength(VsContext& context)
{
    const GvSFImage* target = image(context);
    if (target == nullptr) return 0;
    GCriticalSectionLock guard(target->lock());
    return static_cast<int32_t>(pixelCountOf(*target) * target->getComponents());
}

bool VsSFImage::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    const GvSFImage* mine = image(context);
    const auto* theirs = static_cast<GvSFImage*>(other->field(context));
    if (mine == nullptr || theirs == nullptr) return false;
    // GvSFImage::equals holds only the first image's lock: hold the other's too.
    GCriticalSectionLock guard(theirs->lock());
    return mine->equals(*theirs);
}

void VsSFImage::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    GvSFImage* target = image(context);
    if (isReadOnly() || target == nullptr || value.tag() != VsTag::Number) return;
    const auto packed = static_cast<uint32_t>(vsTruncateToInt32(value.number()));
    {
        GCriticalSectionLock guard(target->lock());
        uint8_t* pixels = target->getPixels();
        if (pixels == nullptr || index < 0 || index >= pixelCountOf(*target)) return;
        const int32_t components = target->getComponents();
        uint8_t* pixel = pixels + int64_t{index} * components;
        for (int32_t j = 0; j < components; ++j)
            pixel[j] = static_cast<uint8_t>(packed >> (8 * (components - 1 - j)));
    }
    out.assign(value);
}

void VsSFImage::getElement(VsValue& out, int32_t index, VsContext& context)
{
    const GvSFImage* target = image(context);
    if (target == nullptr) return;
    GCriticalSectionLock guard(target->lock());
    const uint8_t* pixels = target->getPixels();
    if (pixels == nullptr || index < 0 || index >= pixelCountOf(*target)) return;
    out.setNumber(target->packPixel(pixels + int64_t{index} * target->getComponents()));
}

void VsSFImage::getMember(VsValue& out, GAtom name, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    const GvSFImage* target = image(context);
    if (target == nullptr) {
        VsField::getMember(out, name, context);
        return;
    }
    if (name == names.x || name == names.y || name == names.comp || name == names.length) {
        GCriticalSectionLock guard(target->lock());
        if (name == names.x) out.setNumber(target->getWidth());
        else if (name == names.y) out.setNumber(target->getHeight());
        else if (name == names.comp) out.setNumber(target->getComponents());
        else out.setNumber(static_cast<double>(pixelCountOf(*target) * target->getComponents()));
        return;
    }
    if (name != names.array) {
        VsField::getMember(out, name, context);
        return;
    }
    int64_t count;
    {
        GCriticalSectionLock guard(target->lock());
        count = pixelCountOf(*target);
    }
    const VsValue holder(VsField::create(Id::MFInt32));
    VsField* wrapper = holder.wrapper();
    auto* list = wrapper != nullptr ? static_cast<GvMFInt32*>(wrapper->field(context)) : nullptr;
    if (list == nullptr) return;
    // The image's pixel cap keeps the count within 32 bits.
    list->resize(static_cast<int32_t>(count), true, true);
    // Without pixels the list stays zero.
    target->getPixelsPacked(static_cast<int32_t>(count), reinterpret_cast<uint32_t*>(list->storage().writableData()));
    out.assign(holder);
}

void VsSFImage::setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    GvSFImage* target = image(context);
    if (target != nullptr && (name == names.x || name == names.y || name == names.comp)) {
        int32_t size = 0;
        if (sizeFrom(value, size)) {
            int32_t width, height, components;
            {
                GCriticalSectionLock guard(target->lock());
                width = target->getWidth();
                height = target->getHeight();
                components = target->getComponents();
            }
            (name == names.x ? width : name == names.y ? height : components) = size;
            // A larger image drops its pixels; sizes past the image cap are refused.
            if (target->setSize(width, height, components)) {
                out.setNumber(size);
                return;
            }
        }
    } else if (target != nullptr && name == names.array) {
        VsField* source = value.wrapper();
        const auto* list = source != nullptr && source->getTypeId() == Id::MFInt32
                               ? static_cast<GvMFInt32*>(source->field(context))
                               : nullptr;
        int32_t width, height, components;
        {
            GCriticalSectionLock guard(target->lock());
            width = target->getWidth();
            height = target->getHeight();
            components = target->getComponents();
        }
        if (list != nullptr && list->getCount() >= int64_t{width} * height) {
            target->setImage(width, height, components, reinterpret_cast<const uint32_t*>(list->storage().data()));
            out.setObject(this);
            return;
        }
    }
    VsField::setMember(out, name, value, context);
}

void VsSFImage::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    if (image(context) != nullptr) {
        if (name == vsMemberNames().multiply) {
            multiply(out, name, arguments, context);
            return;
        }
        if (name.equalsText(L"getPixel")) {
            getPixel(out, name, arguments, context);
            return;
        }
    }
    VsField::callMethod(out, name, arguments, context);
}

void VsSFImage::multiply(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const int32_t count = arguments.count();
    if (count == 0) {
        reportBadImageArgument(context, name, count);
        return;
    }
    VsValue holder;
    auto* other = static_cast<GvSFImage*>(fieldArg(arguments, 0, context, Id::SFImage, L"VsSFImage expected", holder));
    if (other == nullptr) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    // The fourth factor stays 1: a scale is a colour and leaves alpha alone.
    float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const bool scaled = count > 1 && getVec3Arg(arguments, 1, context, factors);
    GvSFImage* target = image(context);
    bool changed;
    {
        // Both images' locks, in one order whichever image is which (the same image is locked twice).
        GvSFImage* first = target < other ? target : other;
        GvSFImage* second = target < other ? other : target;
        GCriticalSectionLock firstGuard(first->lock());
        GCriticalSectionLock secondGuard(second->lock());
        changed = scaled ? target->modulateWithFactors(*other, factors) : target->modulate(*other);
    }
    if (changed) {
        target->setDefault(false);
        target->touch();
    }
    out.setNumber(1.0);
}

void VsSFImage::getPixel(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const int32_t count = arguments.count();
    if (count == 0) {
        reportBadImageArgument(context, name, count);
        return;
    }
    const GvSFImage* target = image(context);
    int32_t components;
    {
        GCriticalSectionLock guard(target->lock());
        components = target->getComponents();
    }
    if (components == 1 || components == 2) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    int32_t index = 0;
    if (!getIntArg(arguments, 0, context, index)) return;
    uint32_t packed;
    {
        GCriticalSectionLock guard(target->lock());
        const uint8_t* pixels = target->getPixels();
        if (pixels == nullptr || index < 0 || index >= pixelCountOf(*target)) return;
        packed = target->packPixel(pixels + int64_t{index} * components);
    }
    const auto byte = [packed](int32_t shift) { return static_cast<float>((packed >> shift) & 0xFF) * kByteScale; };
    const VsValue holder(VsField::create(components == 3 ? Id::SFColor : Id::SFColorRGBA));
    VsField* colour = holder.wrapper();
    GvField* colourField = colour != nullptr ? colour->field(context) : nullptr;
    if (colourField == nullptr) return;
    if (components == 3)
        static_cast<GvSFColor*>(colourField)->setValue(byte(16), byte(8), byte(0));
    else
        static_cast<GvSFColorRGBA*>(colourField)->setValue(byte(24), byte(16), byte(8), byte(0));
    out.assign(holder);
}

void VsSFImage::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    out.setObject(this);
    GvSFImage* target = image(context);
    const int32_t count = arguments.count();
    // One argument: the generic rule limits the arguments to the length of a fresh image, 0.
    if (target == nullptr || count < 2) return;
    int32_t width = 2, height = 2, components = 1;
    const bool allRead = getIntArg(arguments, 0, context, width) && getIntArg(arguments, 1, context, height) &&
                         getIntArg(arguments, 2, context, components);
    if (allRead && count >= 4 && arguments.at(3) != nullptr) {
        VsValue value;
        arguments.at(3)->evaluate(value, context);
        VsField* source = value.wrapper();
        const int32_t typeId = source != nullptr ? source->getTypeId() : 0;
        GvField* list = source != nullptr ? source->field(context) : nullptr;
        const int64_t pixelCount = int64_t{width} * height;
        if (list != nullptr && typeId == Id::MFInt32 && static_cast<GvMFInt32*>(list)->getCount() >= pixelCount) {
            const auto& values = static_cast<GvMFInt32*>(list)->storage();
            target->setImage(width, height, components, reinterpret_cast<const uint32_t*>(values.data()));
            return;
        }
        if (list != nullptr && typeId == Id::MFFloat &&
            static_cast<GvMFFloat*>(list)->getCount() >= pixelCount * components) {
            target->setFromFloats(width, height, components, static_cast<GvMFFloat*>(list)->getValues());
            return;
        }
    }
    // New pixels start zero; sizes past the image cap leave the image as it was.
    if (width >= 1 && height >= 1 && components >= 1) target->setImage(width, height, components, nullptr);
}
