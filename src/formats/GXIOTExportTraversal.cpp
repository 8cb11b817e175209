#include "formats/GXIOTExportTraversal.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/GString.h"
#include "platform/xiot/X3DTypes.h"
#include "platform/xiot/X3DWriterFI.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

RT_DEFINE_ABSTRACT_TYPE(GXIOTExportTraversal, GIoExportTraversal)

namespace {

enum class BinaryNumberForm { kText, kFloats, kInts };

BinaryNumberForm binaryNumberForm(int32_t typeId)
{
    switch (typeId) {
    case GvFieldTypeId::MFInt32:
        return BinaryNumberForm::kInts;
    case GvFieldTypeId::SFColor:
    case GvFieldTypeId::MFColor:
    case GvFieldTypeId::SFFloat:
    case GvFieldTypeId::MFFloat:
    case GvFieldTypeId::SFRotation:
    case GvFieldTypeId::MFRotation:
    case GvFieldTypeId::SFVec2f:
    case GvFieldTypeId::MFVec2f:
    case GvFieldTypeId::SFVec3f:
    case GvFieldTypeId::MFVec3f:
    case GvFieldTypeId::SFVec4f:
    case GvFieldTypeId::MFVec4f:
    case GvFieldTypeId::SFColorRGBA:
    case GvFieldTypeId::MFColorRGBA:
        return BinaryNumberForm::kFloats;
    default:
        return BinaryNumberForm::kText;
    }
}

// The values per record of an index list: the spacing of its -1 terminators when all its faces have one
// length, else 1. The differences to the value one record back are then small and alike.
int32_t recordWidth(const int32_t* values, size_t count)
{
    size_t width = 0;
    while (width < count && width < 255 && values[width] != -1)
        ++width;
    if (width >= count || width >= 255)
        return 1;
    ++width;
    for (size_t i = 0; i < count; ++i) {
        if ((values[i] == -1) != (i % width == width - 1))
            return 1;
    }
    return static_cast<int32_t>(width);
}

bool isNumberListSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n';
}

// The numbers of a list written as text; false when anything else stands in it.
template <class T>
bool parseNumberList(std::string_view text, std::vector<T>& out)
{
    out.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        while (p < end && isNumberListSeparator(*p))
            ++p;
        if (p == end)
            return !out.empty();
        T value{};
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || (next < end && !isNumberListSeparator(*next)))
            return false;
        out.push_back(value);
        p = next;
    }
}

}  // namespace

// What the binary markup asks of the node classes.
class GXIOTNodeTypes {
public:
    // The field type id of a node type's field; 0 when the type or field is unknown.
    virtual int32_t fieldType(const std::string& element, const std::string& field) = 0;
    // Whether the element names a node class.
    virtual bool isNode(const std::string& element) = 0;
    // The field a child of that type joins in a parent of that type when no containerField names one.
    virtual std::string childField(const std::string& parent, const std::string& child) = 0;

protected:
    ~GXIOTNodeTypes() = default;
};


// The node classes of the default factory, one sample node of each type met.
class GXIOTNodeClassTypes final : public GXIOTNodeTypes {
public:
    int32_t fieldType(const std::string& element, const std::string& field) override
    {
        GvNode* node = sample(element);
        GvField* found = node != nullptr ? node->getFieldByName(stringFromUtf8(field).text()) : nullptr;
        return found != nullptr ? found->getTypeId() : 0;
    }

    bool isNode(const std::string& element) override { return sample(element) != nullptr; }

    std::string childField(const std::string& parent, const std::string& child) override
    {
        const std::string key = parent + ' ' + child;
        auto found = childFields_.find(key);
        if (found == childFields_.end())
            found = childFields_.emplace(key, findChildField(parent, child)).first;
        return found->second;
    }

private:
    static GvNodeHandle create(const std::string& element)
    {
        GvNodeHandle node;
        const GString name = stringFromUtf8(element);
        if (!GioTraversal::isXmlName(name.text()))
            return node;
        // The X3D classes first, as a scene makes its nodes.
        for (GvNodeFactory* factory : {extendedNodeFactory.load(), defaultNodeFactory.load()}) {
            if (factory != nullptr && !node)
                node.set(factory->create(GAtom(name.text())));
        }
        return node;
    }

    GvNode* sample(const std::string& element)
    {
        auto found = samples_.find(element);
        if (found == samples_.end())
            found = samples_.emplace(element, create(element)).first;
        return found->second.get();
    }

    static bool holds(GvField* field, const GvNode* child)
    {
        if (auto* single = rtCast<GvSFNode>(field))
            return single->getValue() == child;
        if (auto* list = rtCast<GvMFNode>(field)) {
            for (int32_t k = 0; k < list->getCount(); ++k) {
                if ((*list)[k] == child)
                    return true;
            }
        }
        return false;
    }

    // The field that holds the child after the parent's own addChild took it: of the names a containerField
    // is left out for, then any; "children" when none does.
    static std::string findChildField(const std::string& parent, const std::string& child)
    {
        GvNodeHandle holder = create(parent);
        GvNodeHandle node = create(child);
        if (!holder || !node || !holder->addChild(node.get()))
            return "children";
        for (const wchar_t* name : {L"children", L"coord", L"texture"}) {
            if (holds(holder->getFieldByName(name), node.get()))
                return stringToUtf8(name);
        }
        const GvFieldTable* table = holder->getFieldTable();
        for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
            if (holds(holder->getField(i), node.get()))
                return stringToUtf8(table->getEntry(i)->name.text());
        }
        return "children";
    }

    std::unordered_map<std::string, GvNodeHandle> samples_;
    std::unordered_map<std::string, std::string> childFields_;
};

// The elements and attributes the traversal writes, into the binary writer. An element's start waits for its
// last attribute: a node the vocabulary has no element for (and a LOD or Extrusion with one of its fields
// that other readers lack) is written as a ProtoInstance of its type name with its fields as fieldValue
// children, its nodes inside the fieldValue of their field.
class GXIOTExportTraversal::Markup final : public AStreamMarkup {
public:
    void startElement(const wchar_t* name) override
    {
        flushStart();
        pending_ = true;
        pendingName_ = stringToUtf8(name);
        count_ = 0;
    }

    void attribute(const wchar_t* name, std::string_view value) override
    {
        if (Attribute* added = add(name)) {
            added->encoded = false;
            added->text.assign(value);
        }
    }

    // A number list of the element started last, encoded from its field.
    void numbers(const wchar_t* name, xiot::X3DWriterFI::Encoded encoded)
    {
        if (Attribute* added = add(name)) {
            added->encoded = true;
            added->numbers = std::move(encoded);
        }
    }

    void characterData(std::string_view text) override
    {
        flushStart();
        writer_.characters(text, true);
    }

    void endElement() override
    {
        flushStart();
        if (frames_.empty())
            return;
        closeFieldValue(frames_.back());
        writer_.endElement();
        frames_.pop_back();
    }

    // The document's bytes, what is open closed.
    std::string finish()
    {
        flushStart();
        return writer_.finish();
    }

    GXIOTNodeClassTypes types;

private:
    struct Attribute {
        std::string name;
        bool encoded = false;
        std::string text;
        xiot::X3DWriterFI::Encoded numbers;
    };

    struct Frame {
        std::string element;
        bool generic;
        // The fieldValue element open for the element's nodes, and its field.
        bool fieldOpen;
        std::string field;
    };

    // The next attribute of the pending element, its storage reused; null without one.
    Attribute* add(const wchar_t* name)
    {
        if (!pending_)
            return nullptr;
        if (count_ == attributes_.size())
            attributes_.emplace_back();
        Attribute& attribute = attributes_[count_++];
        attribute.name = stringToUtf8(name);
        return &attribute;
    }

    const Attribute* find(std::string_view name) const
    {
        for (size_t i = 0; i < count_; ++i) {
            if (attributes_[i].name == name)
                return &attributes_[i];
        }
        return nullptr;
    }

    void flushStart()
    {
        if (!pending_)
            return;
        pending_ = false;
        const std::string& element = pendingName_;
        Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        // A node inside a generic element goes into the fieldValue of its field, without containerField.
        bool inFieldValue = false;
        if (parent != nullptr && parent->generic) {
            if (element == "ProtoInstance" || types.isNode(element)) {
                const Attribute* container = find("containerField");
                const std::string field = container != nullptr      ? container->text
                                          : element == "ProtoInstance" ? std::string("children")
                                                                       : types.childField(parent->element, element);
                if (!parent->fieldOpen || parent->field != field) {
                    closeFieldValue(*parent);
                    writer_.startElement("fieldValue");
                    writer_.setText("name", field);
                    parent->fieldOpen = true;
                    parent->field = field;
                }
                inFieldValue = true;
            } else {
                closeFieldValue(*parent);
            }
        }
        const bool generic = isGeneric(element);
        writer_.startElement(generic ? "ProtoInstance" : element);
        if (generic)
            writer_.setText("name", element);
        for (size_t i = 0; i < count_; ++i) {
            Attribute& attribute = attributes_[i];
            const bool own = attribute.name == "DEF" || attribute.name == "USE" || attribute.name == "containerField";
            if (attribute.name == "containerField" && inFieldValue)
                continue;
            if (!generic || own) {
                writeValue(element, attribute, attribute.name, own);
                continue;
            }
            writer_.startElement("fieldValue");
            writer_.setText("name", attribute.name);
            writeValue(element, attribute, "value", false);
            writer_.endElement();
        }
        frames_.push_back(Frame{element, generic, false, {}});
    }

    bool isGeneric(const std::string& element)
    {
        if (!types.isNode(element))
            return false;
        if (xiot::X3DTypes::getElementID(element) < 0)
            return true;
        if (element == "LOD")
            return find("dynamicLoad") != nullptr;
        if (element == "Extrusion")
            return find("floorAlligned") != nullptr || find("useExtrudeBuild") != nullptr;
        return false;
    }

    void closeFieldValue(Frame& frame)
    {
        if (!frame.fieldOpen)
            return;
        writer_.endElement();
        frame.fieldOpen = false;
    }

    // The value of the element's field as the attribute: numbers through the X3D algorithms, the rest as text.
    void writeValue(const std::string& element, Attribute& value, std::string_view name, bool text)
    {
        if (value.encoded) {
            writer_.setEncoded(name, std::move(value.numbers));
            return;
        }
        const BinaryNumberForm form =
            text ? BinaryNumberForm::kText : binaryNumberForm(types.fieldType(element, value.name));
        if (form == BinaryNumberForm::kFloats && parseNumberList(value.text, floats_))
            writer_.setMFFloat(name, floats_.data(), floats_.size());
        else if (form == BinaryNumberForm::kInts && parseNumberList(value.text, ints_))
            writer_.setMFInt32(name, ints_.data(), ints_.size(), recordWidth(ints_.data(), ints_.size()));
        else
            writer_.setText(name, value.text);
    }

    xiot::X3DWriterFI writer_;
    bool pending_ = false;
    std::string pendingName_;
    // The pending element's attributes: the first count_.
    std::vector<Attribute> attributes_;
    size_t count_ = 0;
    std::vector<Frame> frames_;
    std::vector<float> floats_;
    std::vector<int32_t> ints_;
};

GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t* path)
    : GXIOTExportTraversal(path, std::make_unique<Markup>())
{
}

GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t* path, std::unique_ptr<Markup> markup)
    : GIoExportTraversal(*markup), target_(path != nullptr ? path : L""), markup_(std::move(markup)),
      file_(nullptr, &std::fclose)
{
    staticExport = 0;
    actions[L"ExternProto"] = kIgnore;
}

GXIOTExportTraversal::~GXIOTExportTraversal()
{
    // The stream gives its last text to nobody: the markup goes first.
    stream.close();
}

int32_t GXIOTExportTraversal::writeNode(GNode& node)
{
    // A PROTO's type name is its own name: the declaration kinds are looked up by their kind's name.
    if (rtCast<GvExternProto>(&node) != nullptr) {
        const auto entry = actions.find(L"ExternProto");
        if (entry != actions.end() && entry->second == kIgnore)
            return -1;
    }
    return GIoExportTraversal::writeNode(node);
}

bool GXIOTExportTraversal::writeAttributeValueAside(const wchar_t* name, GvField& field)
{
    // The list kinds the binary writer takes as numbers (binaryNumberForm), from their storage.
    auto* list = rtCast<GvMField>(&field);
    if (list == nullptr || list->getCount() == 0 || binaryNumberForm(field.getTypeId()) == BinaryNumberForm::kText)
        return false;
    int32_t components = 0;
    const GvNumberKind kind = list->plainElement(components);
    const void* data = list->plainElementData();
    if (data == nullptr || components <= 0 || (kind != GvNumberKind::kFloat && kind != GvNumberKind::kInt32))
        return false;
    // Only where the element's attribute reads as numbers: a field of the node class the element names (not
    // a PROTO's declared field).
    GvNode* node = currentNode();
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    const wchar_t* fieldName = nullptr;
    for (int32_t i = 0; table != nullptr && i < table->getNumFields() && fieldName == nullptr; ++i) {
        if (node->getField(i) == &field)
            fieldName = table->getEntry(i)->name.text();
    }
    if (fieldName == nullptr || binaryNumberForm(markup_->types.fieldType(stringToUtf8(elementName(*node)),
                                                                          stringToUtf8(fieldName))) ==
                                    BinaryNumberForm::kText)
        return false;
    const size_t count = static_cast<size_t>(list->getCount()) * static_cast<size_t>(components);
    if (kind == GvNumberKind::kInt32) {
        const auto* ints = static_cast<const int32_t*>(data);
        markup_->numbers(name, xiot::X3DWriterFI::encodeInts(ints, count, recordWidth(ints, count)));
    } else {
        markup_->numbers(name, xiot::X3DWriterFI::encodeFloats(static_cast<const float*>(data), count));
    }
    return true;
}

bool GXIOTExportTraversal::begin(GvScene& world)
{
    if (target_.empty() || !isWriting())
        return false;
    file_.reset(std::fopen(stringToUtf8(target_.c_str()).c_str(), "wb"));
    if (!file_)
        return false;
    vrml2 = world.vrml2.getValue() != 0 ? 1 : 0;
    writeHeader(nullptr, world.version.getValue() > 0.0f ? world.version.getValue() : 3.0f);
    beginScene(&world);
    return true;
}

bool GXIOTExportTraversal::end()
{
    if (!file_)
        return false;
    endScene();
    const std::string bytes = markup_->finish();
    const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
    return std::fclose(file_.release()) == 0 && complete;
}
