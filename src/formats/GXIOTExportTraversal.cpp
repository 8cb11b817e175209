#include "formats/GXIOTExportTraversal.h"

#include <cerrno>
#include <charconv>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/GNumericLocaleGuard.h"
#include "base/GString.h"
#include "formats/GvExpatReader.h"
#include "io/GFileFunctions.h"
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

// A list set aside stands in the working file as its mark and its index.
constexpr char kListMark = '@';

// The values per record of an index list: the spacing of its -1 terminators when all its faces have one
// length, else 1. The differences to the value one record back are then small and alike.
int32_t recordWidth(const std::vector<int32_t>& values)
{
    size_t width = 0;
    while (width < values.size() && width < 255 && values[width] != -1)
        ++width;
    if (width >= values.size() || width >= 255)
        return 1;
    ++width;
    for (size_t i = 0; i < values.size(); ++i) {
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
bool parseNumberList(const char* text, std::vector<T>& out)
{
    out.clear();
    const char* p = text;
    for (;;) {
        while (isNumberListSeparator(*p))
            ++p;
        if (*p == 0)
            return !out.empty();
        char* end = nullptr;
        errno = 0;
        if constexpr (std::is_same_v<T, float>) {
            const float value = std::strtof(p, &end);
            if (end == p || errno == ERANGE)
                return false;
            out.push_back(value);
        } else {
            const long value = std::strtol(p, &end, 10);
            if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
                return false;
            out.push_back(static_cast<T>(value));
        }
        p = end;
        if (*p != 0 && !isNumberListSeparator(*p))
            return false;
    }
}

}  // namespace

// What the transcoder asks of the node classes.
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

namespace {

// The X3D XML document of the working file, element by element into the binary writer. A node the vocabulary
// has no element for (and a LOD or Extrusion with one of its fields that other readers lack) is written as a
// ProtoInstance of its type name with its fields as fieldValue children, its nodes inside the fieldValue of
// their field.
class XmlToBinaryX3d final : public GvXmlContentHandler {
public:
    XmlToBinaryX3d(xiot::X3DWriterFI& writer, GXIOTNodeTypes& types,
                   const std::vector<GXIOTExportTraversal::NumberList>& lists)
        : writer_(writer), types_(types), lists_(lists)
    {
    }

    void startDocument() override {}
    void endDocument() override {}
    void startElement(std::string_view localName, const GvXmlAttributes& attributes) override
    {
        const std::string element(localName);
        Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        // A node inside a generic element goes into the fieldValue of its field, without containerField.
        bool inFieldValue = false;
        if (parent != nullptr && parent->generic) {
            const bool node = element == "ProtoInstance" || types_.isNode(element);
            if (node) {
                const char* container = attributes.find("containerField");
                const std::string field = container != nullptr ? std::string(container)
                                          : element == "ProtoInstance" ? std::string("children")
                                                                       : types_.childField(parent->element, element);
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
        const bool generic = isGeneric(element, attributes);
        writer_.startElement(generic ? "ProtoInstance" : element);
        if (generic)
            writer_.setText("name", element);
        for (int i = 0; i < attributes.count(); ++i) {
            const std::string name(attributes.localName(i));
            const std::string_view value = attributes.value(i);
            if (name == "containerField" && inFieldValue)
                continue;
            if (!generic || name == "DEF" || name == "USE" || name == "containerField" ||
                attributes.hasXmlPrefix(i)) {
                writeValue(element, name, name, value);
                continue;
            }
            writer_.startElement("fieldValue");
            writer_.setText("name", name);
            writeValue(element, name, "value", value);
            writer_.endElement();
        }
        frames_.push_back(Frame{element, generic, false, {}});
    }
    void endElement() override
    {
        if (frames_.empty())
            return;
        closeFieldValue(frames_.back());
        writer_.endElement();
        frames_.pop_back();
    }
    void characters(std::string_view text) override
    {
        // Blank text between elements is layout only.
        if (text.find_first_not_of(" \t\r\n") != std::string_view::npos || inCdata_)
            writer_.characters(text, inCdata_);
    }
    void startCDATA() override { inCdata_ = true; }
    void endCDATA() override { inCdata_ = false; }

private:
    struct Frame {
        std::string element;
        bool generic;
        // The fieldValue element open for the element's nodes, and its field.
        bool fieldOpen;
        std::string field;
    };

    bool isGeneric(const std::string& element, const GvXmlAttributes& attributes)
    {
        if (!types_.isNode(element))
            return false;
        if (xiot::X3DTypes::getElementID(element) < 0)
            return true;
        if (element == "LOD")
            return attributes.find("dynamicLoad") != nullptr;
        if (element == "Extrusion")
            return attributes.find("floorAlligned") != nullptr || attributes.find("useExtrudeBuild") != nullptr;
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
    void writeValue(const std::string& element, const std::string& field, const std::string& attribute,
                    std::string_view value)
    {
        const BinaryNumberForm form = field == "DEF" || field == "USE" || field == "containerField"
                                          ? BinaryNumberForm::kText
                                          : binaryNumberForm(types_.fieldType(element, field));
        if (form == BinaryNumberForm::kText) {
            writer_.setText(attribute, value);
            return;
        }
        // A number list's text never starts with the mark: one that does is a list set aside.
        if (!value.empty() && value[0] == kListMark) {
            size_t index = 0;
            const std::string_view digits = value.substr(1);
            if (!digits.empty() && std::from_chars(digits.data(), digits.data() + digits.size(), index).ptr ==
                                       digits.data() + digits.size() &&
                index < lists_.size()) {
                const GXIOTExportTraversal::NumberList& list = lists_[index];
                if (list.ints)
                    writer_.setMFInt32(attribute, list.integers.data(), list.integers.size(),
                                       recordWidth(list.integers));
                else
                    writer_.setMFFloat(attribute, list.floats.data(), list.floats.size());
                return;
            }
        }
        const std::string text(value);
        if (form == BinaryNumberForm::kFloats && parseNumberList(text.c_str(), floats_))
            writer_.setMFFloat(attribute, floats_.data(), floats_.size());
        else if (form == BinaryNumberForm::kInts && parseNumberList(text.c_str(), ints_))
            writer_.setMFInt32(attribute, ints_.data(), ints_.size(), recordWidth(ints_));
        else
            writer_.setText(attribute, value);
    }

    xiot::X3DWriterFI& writer_;
    GXIOTNodeTypes& types_;
    const std::vector<GXIOTExportTraversal::NumberList>& lists_;
    std::vector<Frame> frames_;
    std::vector<float> floats_;
    std::vector<int32_t> ints_;
    bool inCdata_ = false;
};

}  // namespace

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

struct GXIOTExportTraversal::Kinds {
    GXIOTNodeClassTypes types;
};

GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t* path)
    : GIoExportTraversal(path != nullptr && path[0] != 0 ? (std::wstring(path) + L".xml.part").c_str() : nullptr),
      target_(path != nullptr ? path : L""),
      working_(path != nullptr && path[0] != 0 ? std::wstring(path) + L".xml.part" : std::wstring()),
      kinds_(std::make_unique<Kinds>())
{
    staticExport = 0;
    actions[L"ExternProto"] = kIgnore;
}

GXIOTExportTraversal::~GXIOTExportTraversal()
{
    stream.close();
    if (!working_.empty())
        removeFile(working_.c_str());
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

bool GXIOTExportTraversal::writeAttributeValueAside(GvField& field)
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
    // Only where the transcoder reads the element's attribute as numbers: a field of the node class the
    // element names (not a PROTO's declared field).
    GvNode* node = currentNode();
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    const wchar_t* name = nullptr;
    for (int32_t i = 0; table != nullptr && i < table->getNumFields() && name == nullptr; ++i) {
        if (node->getField(i) == &field)
            name = table->getEntry(i)->name.text();
    }
    if (name == nullptr || binaryNumberForm(kinds_->types.fieldType(stringToUtf8(elementName(*node)),
                                                                     stringToUtf8(name))) == BinaryNumberForm::kText)
        return false;
    const size_t count = static_cast<size_t>(list->getCount()) * static_cast<size_t>(components);
    NumberList& aside = lists_.emplace_back();
    aside.ints = kind == GvNumberKind::kInt32;
    if (aside.ints)
        aside.integers.assign(static_cast<const int32_t*>(data), static_cast<const int32_t*>(data) + count);
    else
        aside.floats.assign(static_cast<const float*>(data), static_cast<const float*>(data) + count);
    wchar_t mark[32];
    std::swprintf(mark, std::size(mark), L"%lc%zu", static_cast<wint_t>(kListMark), lists_.size() - 1);
    stream.writeRaw(mark);
    return true;
}

bool GXIOTExportTraversal::begin(GvScene& world)
{
    if (target_.empty() || !isWriting() || stream.status < 0)
        return false;
    vrml2 = world.vrml2.getValue() != 0 ? 1 : 0;
    writeHeader(nullptr, world.version.getValue() > 0.0f ? world.version.getValue() : 3.0f);
    beginScene(&world);
    return true;
}

bool GXIOTExportTraversal::end()
{
    if (target_.empty() || !isWriting())
        return false;
    endScene();
    const bool written = stream.flushChecked() && stream.status >= 0;
    stream.close();
    if (!written)
        return false;

    GvXmlDocument document;
    {
        const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(stringToUtf8(working_.c_str()).c_str(), "rb"),
                                                        &std::fclose);
        if (!in)
            return false;
        constexpr size_t kPiece = 65536;
        for (;;) {
            char* at = document.reserve(kPiece);
            if (at == nullptr)
                return false;
            const size_t count = std::fread(at, 1, kPiece, in.get());
            document.commit(count);
            if (count < kPiece)
                break;
        }
        if (std::ferror(in.get()) != 0)
            return false;
    }

    xiot::X3DWriterFI writer;
    XmlToBinaryX3d transcoder(writer, kinds_->types, lists_);
    try {
        GNumericLocaleGuard locale;
        document.parse(transcoder);
    } catch (const std::exception&) {
        return false;
    }
    const std::string bytes = writer.finish();
    const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(stringToUtf8(target_.c_str()).c_str(), "wb"),
                                                     &std::fclose);
    if (!out)
        return false;
    const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    return std::fflush(out.get()) == 0 && complete;
}
