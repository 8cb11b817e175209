/*
 * Stores script values and turns them into text. Values go in through storeValue, which replaces
 * constant strings by owned ones. Text is built by two functions that call each other: appendText
 * writes the brackets and commas of a list, appendElementText one value, going back to appendText
 * when that value is itself an Array. One TextBudget passes by reference through the whole
 * descent, so nested lists share a single allowance.
 */
#include "script/GvMFValue.h"

#include "script/VsContext.h"
#include "script/VsField.h"
#include "script/VsFieldWrappers.h"

RT_DEFINE_TYPE(GvMFValue, GvMField)

struct GvMFValue::TextBudget {
    int32_t depth = 0;
    int32_t left = kMaxTextLength;
};

void GvMFValue::storageResize(int32_t n, bool, bool)
{
    // A block that cannot be had leaves the list as it was; callers check the count.
    values_.resize(n);
}

void GvMFValue::storeValue(int32_t i, const VsValue& value, const VsContext& context)
{
    if (value.tag() == VsTag::ConstantString) {
        VsValue owned;
        // A null constant string is stored as an empty string.
        owned.setString(GString(value.constantString() != nullptr ? value.constantString() : L""), context);
        values_[i] = std::move(owned);
        return;
    }
    values_[i].assign(value);
}

const GvField& GvMFValue::copyFrom(const GvField& other)
{
    const auto& source = static_cast<const GvMFValue&>(other);
    if (&source != this) {
        const int32_t n = source.getCount();
        values_.resize(n);
        // The source's strings are its own, never constant: the copies need no context.
        const VsContext none;
        // The second bound covers a resize that could not get its block and left fewer than n
        // places.
        for (int32_t i = 0; i < n && i < values_.count(); ++i) storeValue(i, source.values_[i], none);
    }
    touchAfterSet();
    return other;
}

bool GvMFValue::toText(GString& text) const
{
    text.clear();
    TextBudget budget;
    return appendText(text, budget);
}

bool GvMFValue::elementToText(GString& text, int32_t i) const
{
    text.clear();
    if (i < 0 || i >= getCount()) return false;
    TextBudget budget;
    return appendElementText(text, i, budget);
}

bool GvMFValue::appendText(GString& text, TextBudget& budget) const
{
    const int32_t count = getCount();
    // A list of one value is written bare: 5 rather than [5].
    if (count == 1) return appendElementText(text, 0, budget);
    text.appendChar(L'[');
    // Both brackets are paid for here.
    budget.left -= 2;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        if (budget.left <= 0) {
            text.appendText(L"...");
            break;
        }
        if (i > 0) {
            text.appendText(L", ");
            budget.left -= 2;
        }
        // The element is appended before ok is tested, so one that fails does not keep the later
        // ones from being written.
        ok = appendElementText(text, i, budget) && ok;
    }
    text.appendChar(L']');
    return ok;
}

bool GvMFValue::appendElementText(GString& text, int32_t i, TextBudget& budget) const
{
    const VsValue& value = values_[i];
    VsField* wrapper = value.wrapper();
    if (wrapper != nullptr && wrapper->getTypeId() == kVsArrayTypeId) {
        // Lists may hold each other, or themselves: their text goes no deeper and no longer than the bounds.
        VsContext context;
        const auto* inner = static_cast<const GvMFValue*>(wrapper->field(context));
        if (inner == nullptr) return false;
        if (budget.depth >= kMaxTextDepth || budget.left <= 0) {
            text.appendText(L"...");
            budget.left -= 3;
            return true;
        }
        ++budget.depth;
        const bool ok = inner->appendText(text, budget);
        --budget.depth;
        return ok;
    }
    VsContext context;
    GString element;
    const bool ok = value.toText(context, element);
    const int32_t length = element.length();
    if (length > budget.left) {
        text.appendText(L"...");
        // Nothing is left now, so the enclosing lists stop at their next element too.
        budget.left = 0;
        return ok;
    }
    text.appendString(element);
    // The extra 1 makes empty elements cost something as well.
    budget.left -= length + 1;
    return ok;
}
