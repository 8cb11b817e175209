/*
 * Reads binary X3D by acting as the node handler of xiot::X3DLoader and passing what it decodes to
 * the XML reader's content handler. parseFile loads the stream and calls parseBytes, which runs
 * the loader inside the base class's runDocument. Each element's attributes are turned into
 * zero-terminated name and value pairs for startElement, while attributes_ keeps the decoded
 * originals within reach for that one call. When the base class sets a field it first calls
 * setFieldFromTypedAttribute, which moves encoded numbers into lists directly or falls back to
 * text. Every callback answers false once memory has been refused.
 */
#include "formats/GvXIOTSAXParser.h"

#include <cstring>

#include "base/GString.h"
#include "formats/GvExpatReader.h"
#include "formats/GvXmlStreamRead.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNode.h"
#include "vrml/GvScene.h"

namespace {

// Numbers turned into text take up to 16 bytes each ("%.9g" and a blank), four times the 4 bytes
// valuesInBudget counts: so many fewer keep the text within the world's budget too.
constexpr size_t kTextPerValueRatio = 4;

// The list types whose element count must be a multiple of their components, by type id.
const wchar_t* vectorListName(int32_t typeId)
{
    // The name serves the message about a wrong element count; a type that gives null here is
    // handled without that message.
    switch (typeId) {
    case GvFieldTypeId::MFColor:
        return L"MFColor";
    case GvFieldTypeId::MFRotation:
        return L"MFRotation";
    case GvFieldTypeId::MFVec2f:
        return L"MFVec2f";
    case GvFieldTypeId::MFVec3f:
        return L"MFVec3f";
    case GvFieldTypeId::MFVec4f:
        return L"MFVec4f";
    case GvFieldTypeId::MFColorRGBA:
        return L"MFColorRGBA";
    default:
        return nullptr;
    }
}

// Converts value by value into storage the caller has already sized: target must hold at least
// values.size() elements of type To.
template <class From, class To>
void copyNumbers(const std::vector<From>& values, void* target)
{
    auto* out = static_cast<To*>(target);
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<To>(values[i]);
}

}  // namespace

// Reads the whole stream into memory, then parses it in place. The bytes charged for the document
// are given back on both ways out, since a failed read may have charged part of them already.
int32_t GvXIOTSAXParser::parseFile(IStream* stream, GvScene* target)
{
    if (stream == nullptr || target == nullptr)
        return -1;
    target->prepareReader(*this);
    GvXmlDocument document;
    int64_t charged = 0;
    if (readXmlDocument(*this, stream, document, charged) != 0) {
        chargeMemory(-charged);
        return -1;
    }
    const int32_t result =
        parseBytes(reinterpret_cast<const uint8_t*>(document.data()), document.size(), target);
    chargeMemory(-charged);
    return result;
}

// Parses bytes that must stay valid during the call, because names and texts reach the callbacks
// as views. The outcomes are checked in order, so that one failure gives one message: an exception
// was already reported by runDocument, a memory refusal by the budget, and what is left is a
// document the loader could not read.
int32_t GvXIOTSAXParser::parseBytes(const uint8_t* data, size_t size, GvScene* target)
{
    if (target == nullptr)
        return -1;
    bool loaded = false;
    std::string error;
    const int32_t result =
        runDocument(target, L"XIOTSAXParser:Error while parsing file", [&](::GvXmlContentHandler& content) {
            content_ = &content;
            xiot::X3DLoader loader;
            loader.setNodeHandler(this);
            loaded = loader.load(data, size, error);
            content_ = nullptr;
        });
    if (result != 0)
        return result;
    if (memoryRefused())
        return -1;
    if (!loaded) {
        reportSyntaxError(this, 1, L"XIOTSAXParser:Error loading file %s", sourceName != nullptr ? sourceName : L"");
        // What stopped the read and where, for the world's author.
        if (!error.empty())
            reportSyntaxError(this, 1, L"%s", stringFromUtf8(error).text());
        return -1;
    }
    return 0;
}

void GvXIOTSAXParser::startX3DDocument()
{
    content_->startDocument();
}

void GvXIOTSAXParser::endX3DDocument()
{
    content_->endDocument();
}

// Builds the attribute list for the XML reader with the same order and indexes as the decoded
// attributes; setFieldFromTypedAttribute depends on that when it is handed an index.
bool GvXIOTSAXParser::startAnyElement(std::string_view name, const xiot::X3DAttributes& attributes)
{
    endCdata();
    // Numbers in a node's attributes and a fieldValue's value go to their fields as numbers; the other elements
    // read theirs as text.
    const bool node = isNodeElement(name) || name == "fieldValue";
    const int32_t count = attributes.getLength();
    // The reader takes zero-terminated names and values; the document's are views.
    texts_.resize(2 * static_cast<size_t>(count));
    pairs_.clear();
    for (int32_t i = 0; i < count; ++i) {
        // Attribute i owns two strings, so attribute 2 uses texts_[4] and texts_[5]. All strings
        // are made before the loop because pairs_ stores their c_str pointers, and growing texts_
        // here would move the strings and leave those pointers dangling.
        std::string& attributeName = texts_[2 * static_cast<size_t>(i)];
        std::string& value = texts_[2 * static_cast<size_t>(i) + 1];
        attributeName.assign(attributes.getAttributeName(i));
        // Plain text is copied. Encoded numbers become text just for elements that read their
        // attributes as text, within the budget; for a node or fieldValue the value stays empty
        // and the numbers are fetched later through attributes_.
        if (!attributes.isEncoded(i))
            value.assign(attributes.getText(i));
        else if (!node)
            value = attributes.getAttributeValue(i, valuesInBudget() / kTextPerValueRatio);
        else
            value.clear();
        pairs_.push_back(attributeName.c_str());
        pairs_.push_back(value.c_str());
    }
    // A pair of null pointers ends the list.
    pairs_.push_back(nullptr);
    pairs_.push_back(nullptr);
    // Set for the duration of startElement alone: the attributes belong to the loader, and a
    // pointer kept longer could outlive them.
    attributes_ = &attributes;
    content_->startElement(name, GvXmlAttributes(pairs_.data()));
    attributes_ = nullptr;
    return !memoryRefused();
}

// The open CDATA section is closed first, while its element is still on top of the stack, since
// endCDATA stores the text in that top element.
bool GvXIOTSAXParser::endAnyElement(std::string_view)
{
    endCdata();
    content_->endElement();
    return !memoryRefused();
}

// Opens a section at the first "cdata" chunk and leaves it open, so two such chunks in a row give
// one startCDATA and two calls of characters. Ordinary text closes the section before it is passed
// on.
bool GvXIOTSAXParser::characterData(std::string_view text, bool cdata)
{
    // Consecutive chunks of the algorithm "cdata" make one section, as the XML document's did.
    if (cdata && !inCdata_) {
        content_->startCDATA();
        inCdata_ = true;
    } else if (!cdata) {
        endCdata();
    }
    content_->characters(text);
    return !memoryRefused();
}

// May be called with no section open, and then does nothing; the element callbacks rely on this
// and call it every time.
void GvXIOTSAXParser::endCdata()
{
    if (!inCdata_)
        return;
    inCdata_ = false;
    content_->endCDATA();
}

// Counts in values of 4 bytes, rounded down: with a limit of 1000 bytes and 600 charged, 100
// values fit. A budget that is used up or overdrawn gives 0, never a negative number cast to a
// huge size.
size_t GvXIOTSAXParser::valuesInBudget()
{
    const GvMemoryBudget& budget = memoryBudget();
    const int64_t room = budget.limit() - budget.charged();
    return room > 0 ? static_cast<size_t>(room / 4) : 0;
}

// Sets a field from the encoded attribute at index. kText tells the caller to read the attribute's
// text itself, which happens when the attribute is not encoded or no element is being started;
// kFailed means no such field, a refusal of memory or text that did not read; kSet means done.
// Lists of plain numbers are tried first and anything else ends in the text conversion at the
// bottom.
GvXIOTSAXParser::GvTypedSet GvXIOTSAXParser::setFieldFromTypedAttribute(GvNode* node, const wchar_t* name,
                                                                         int32_t index)
{
    if (attributes_ == nullptr || index >= attributes_->getLength() || !attributes_->isEncoded(index))
        return GvTypedSet::kText;
    GvField* field = node->getFieldByName(name);
    if (field == nullptr)
        return GvTypedSet::kFailed;
    const size_t room = valuesInBudget();
    auto* list = rtCast<GvMField>(field);
    int32_t components = 0;
    // components is how many numbers make one list element, for example 3 for a list of 3D
    // vectors. A field that is no list keeps kNone and skips the direct path.
    const GvNumberKind kind = list != nullptr ? list->plainElement(components) : GvNumberKind::kNone;
    if (kind != GvNumberKind::kNone && components > 0) {
        const wchar_t* vectorName = vectorListName(field->getTypeId());
        const int64_t bytesPerValue = kind == GvNumberKind::kDouble ? 8 : 4;
        // The list sized for count numbers (unless they are in it already), charged, and fill(storage) putting
        // them there; kText when the numbers are to be read as text.
        const auto place = [&](size_t count, const auto& fill, bool inList) {
            // The message is built in two steps: for an MFVec3f the first gives "Wrong number of
            // elements for MFVec3f %d", and reportSyntaxError then fills in the count. Seven
            // numbers for such a list leave a remainder of 1 and end up here.
            if (count % static_cast<size_t>(components) != 0 && vectorName != nullptr) {
                GString format;
                format.format(L"Wrong number of elements for %s %%d\n", vectorName);
                reportSyntaxError(this, kGvLevelField, format.text(), static_cast<int32_t>(count));
                return GvTypedSet::kText;
            }
            // A remainder in a type without a name above, or more elements than an int32_t can
            // count, also goes to the text reader, but without a message.
            if (count % static_cast<size_t>(components) != 0 ||
                count / static_cast<size_t>(components) > static_cast<size_t>(INT32_MAX))
                return GvTypedSet::kText;
            // Charged before the list is sized, so a refusal comes before the storage is taken:
            // 300 floats cost 1200 bytes, 300 doubles 2400.
            if (!chargeMemory(static_cast<int64_t>(count) * bytesPerValue))
                return GvTypedSet::kFailed;
            const auto elements = static_cast<int32_t>(count / static_cast<size_t>(components));
            // Old contents are dropped unless the numbers were decoded straight into the list,
            // where this would throw them away.
            if (!inList)
                list->resize(0, false, true);
            list->setCountExact(elements);
            void* target = const_cast<void*>(list->plainElementData());
            // Null storage is acceptable for an empty list alone. On failure the list is emptied
            // and its charge given back, because the text reader that follows charges for its own
            // storage.
            if ((target == nullptr && elements != 0) || !fill(target)) {
                list->resize(0, false, true);
                chargeMemory(-static_cast<int64_t>(count) * bytesPerValue);
                return GvTypedSet::kText;
            }
            list->clearFlag(GvField::kDefault);
            list->touch();
            return GvTypedSet::kSet;
        };
        // Asks for one value more than fits, which is bound to be refused: with room for 100
        // values at most 403 bytes are left, and this asks for 404.
        const auto tooLarge = [&] {
            // The one message of the world's limit, from the budget itself.
            chargeMemory(static_cast<int64_t>(room + 1) * 4);
            return GvTypedSet::kFailed;
        };
        size_t count = 0;
        // Integers and doubles get kBroken here without being looked at, which sends them to their
        // own branches below.
        const xiot::ArrayDecodeResult counted = kind == GvNumberKind::kFloat
                                                    ? attributes_->floatCount(index, room, count)
                                                    : xiot::ArrayDecodeResult::kBroken;
        if (counted == xiot::ArrayDecodeResult::kTooLarge)
            return tooLarge();
        if (counted == xiot::ArrayDecodeResult::kOk) {
            // Floats whose count the header tells go straight into the list.
            const GvTypedSet placed = place(
                count,
                [&](void* target) {
                    return count == 0 || attributes_->getFloats(index, static_cast<float*>(target)) ==
                                             xiot::ArrayDecodeResult::kOk;
                },
                false);
            // kText falls through to the text conversion at the end; the other two results are
            // final.
            if (placed != GvTypedSet::kText)
                return placed;
        } else if (kind == GvNumberKind::kInt32) {
            // Integers go straight into the list, grown as they arrive.
            struct ListStorage final : xiot::IntStorage {
                ListStorage(GvMField& list, size_t components) : list(list), components(components) {}
                int32_t* reserve(size_t values) override
                {
                    // Rounds up so that a last, incomplete element still has storage: 7 values of
                    // 3 components need 3 elements. place checks the remainder afterwards, once
                    // the true count is known.
                    const size_t elements = (values + components - 1) / components;
                    if (elements > static_cast<size_t>(INT32_MAX))
                        return nullptr;
                    list.resize(static_cast<int32_t>(elements), false, true);
                    return static_cast<int32_t*>(const_cast<void*>(list.plainElementData()));
                }
                GvMField& list;
                size_t components;
            } storage(*list, static_cast<size_t>(components));
            list->resize(0, false, true);
            const xiot::ArrayDecodeResult decoded = attributes_->getInts(index, room, storage, count);
            if (decoded == xiot::ArrayDecodeResult::kTooLarge) {
                list->resize(0, false, true);
                return tooLarge();
            }
            if (decoded == xiot::ArrayDecodeResult::kOk) {
                // The numbers are already in the list, so the fill step has nothing to do; place
                // still checks the count, charges for it and trims the list from its grown size to
                // the exact one.
                const GvTypedSet placed = place(count, [](void*) { return true; }, true);
                if (placed == GvTypedSet::kSet)
                    return placed;
                if (placed == GvTypedSet::kFailed) {
                    list->resize(0, false, true);
                    return placed;
                }
            }
            // Drops what a broken or rejected decode left in the list before the text reader
            // starts.
            list->resize(0, false, true);
        } else {
            // Doubles, and floats whose count could not be told beforehand, are decoded into a
            // temporary vector first, because the list can be sized only after the count is known.
            std::vector<float> floats;
            const xiot::ArrayDecodeResult decoded = attributes_->getFloats(index, room, floats);
            if (decoded == xiot::ArrayDecodeResult::kTooLarge)
                return tooLarge();
            count = floats.size();
            if (decoded == xiot::ArrayDecodeResult::kOk) {
                const GvTypedSet placed = place(
                    count,
                    [&](void* target) {
                        if (kind == GvNumberKind::kDouble)
                            copyNumbers<float, double>(floats, target);
                        else
                            copyNumbers<float, float>(floats, target);
                        return true;
                    },
                    false);
                if (placed != GvTypedSet::kText)
                    return placed;
            }
        }
    }
    // Single values, lists of other kinds and lists of the wrong length read the numbers as text.
    const std::string text = attributes_->getAttributeValue(index, room / kTextPerValueRatio);
    // The text was limited to a quarter of the room, so room for 100 values lets 25 be turned into
    // text. This path also sets single values, which the number path never handles.
    return setFieldFromAttribute(node, name, text) ? GvTypedSet::kSet : GvTypedSet::kFailed;
}
