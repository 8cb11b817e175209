#include "formats/GXIOTExportTraversal.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/GNumericLocaleGuard.h"
#include "base/GString.h"
#include "formats/GvExpatReader.h"
#include "io/GFileFunctions.h"
#include "platform/xiot/X3DWriterFI.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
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

// The X3D XML document of the working file, element by element into the binary writer.
class XmlToBinaryX3d final : public GvXmlContentHandler {
public:
    XmlToBinaryX3d(xiot::X3DWriterFI& writer, std::function<int32_t(const std::string&, const std::string&)> types)
        : writer_(writer), types_(std::move(types))
    {
    }

    void startDocument() override {}
    void endDocument() override {}
    void startElement(std::string_view localName, const GvXmlAttributes& attributes) override
    {
        const std::string element(localName);
        writer_.startElement(element);
        for (int i = 0; i < attributes.count(); ++i) {
            const std::string name(attributes.localName(i));
            const std::string_view value = attributes.value(i);
            const BinaryNumberForm form = name == "DEF" || name == "USE" || name == "containerField"
                                        ? BinaryNumberForm::kText
                                        : binaryNumberForm(types_(element, name));
            if (form == BinaryNumberForm::kFloats && parseNumberList(value.data(), floats_)) {
                writer_.setMFFloat(name, floats_.data(), floats_.size());
            } else if (form == BinaryNumberForm::kInts && parseNumberList(value.data(), ints_)) {
                writer_.setMFInt32(name, ints_.data(), ints_.size());
            } else {
                writer_.setText(name, value);
            }
        }
    }
    void endElement() override { writer_.endElement(); }
    void characters(std::string_view text) override
    {
        // Blank text between elements is layout only.
        if (text.find_first_not_of(" \t\r\n") != std::string_view::npos || inCdata_)
            writer_.characters(text, inCdata_);
    }
    void startCDATA() override { inCdata_ = true; }
    void endCDATA() override { inCdata_ = false; }

private:
    xiot::X3DWriterFI& writer_;
    std::function<int32_t(const std::string&, const std::string&)> types_;
    std::vector<float> floats_;
    std::vector<int32_t> ints_;
    bool inCdata_ = false;
};

}  // namespace

GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t* path)
    : GIoExportTraversal(path != nullptr && path[0] != 0 ? (std::wstring(path) + L".xml.part").c_str() : nullptr),
      target_(path != nullptr ? path : L""),
      working_(path != nullptr && path[0] != 0 ? std::wstring(path) + L".xml.part" : std::wstring())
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

bool GXIOTExportTraversal::begin(GvScene& world)
{
    if (target_.empty() || !isWriting() || stream.status < 0)
        return false;
    vrml2 = world.vrml2.getValue() != 0 ? 1 : 0;
    writeHeader(nullptr, world.version.getValue() > 0.0f ? world.version.getValue() : 3.0f);
    beginScene(&world);
    return true;
}

int32_t GXIOTExportTraversal::fieldType(const std::string& element, const std::string& attribute)
{
    auto found = typeSamples_.find(element);
    if (found == typeSamples_.end()) {
        GvNodeHandle sample;
        GvNodeFactory* factory = defaultNodeFactory.load();
        const GString name = stringFromUtf8(element);
        if (factory != nullptr && isXmlName(name.text()))
            sample.set(factory->create(GAtom(name.text())));
        found = typeSamples_.emplace(element, sample).first;
    }
    if (!found->second)
        return 0;
    GvField* field = found->second->getFieldByName(stringFromUtf8(attribute).text());
    return field != nullptr ? field->getTypeId() : 0;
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
    XmlToBinaryX3d transcoder(writer, [this](const std::string& element, const std::string& attribute) {
        return fieldType(element, attribute);
    });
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
