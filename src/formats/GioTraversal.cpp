#include "formats/GioTraversal.h"

#include <cwchar>

#include "base/GBoolText.h"
#include "geometry/GShell.h"
#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvShellConversions.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/networking/GvEventStreamSensor.h"
#include "nodes/shaders/GvShaderNode.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvUpdateCommand.h"

RT_DEFINE_ABSTRACT_TYPE(GioTraversal, GTraversal)

namespace {

// The X3D names of the X3D classes of Switch, LOD and Collision.
const wchar_t* x3dVariantName(const wchar_t* typeName)
{
    if (std::wcscmp(typeName, L"SwitchX3D") == 0)
        return L"Switch";
    if (std::wcscmp(typeName, L"LODX3D") == 0)
        return L"LOD";
    if (std::wcscmp(typeName, L"CollisionX3D") == 0)
        return L"Collision";
    return typeName;
}

bool isNodeValued(const GvField& field)
{
    const int32_t id = field.getTypeId();
    return id == GvFieldTypeId::SFNode || id == GvFieldTypeId::MFNode;
}

bool hasMpeg4Code(const GvFieldEntry& entry)
{
    return entry.defCode >= 0 || entry.inCode >= 0 || entry.outCode >= 0 || entry.dynCode >= 0;
}

// Whether a name of the unique-name form ends in '_' and a positive number; base gets what precedes.
int32_t trailingNumber(const wchar_t* text, GString& base)
{
    const wchar_t* underscore = std::wcsrchr(text, L'_');
    if (underscore != nullptr && underscore[1] != 0) {
        int64_t number = 0;
        const wchar_t* p = underscore + 1;
        for (; *p >= L'0' && *p <= L'9' && number < 100000000; ++p)
            number = number * 10 + (*p - L'0');
        if (*p == 0 && number > 0) {
            base.assignChars(text, static_cast<int32_t>(underscore - text));
            return static_cast<int32_t>(number);
        }
    }
    base = text;
    return 0;
}

// The X3DOM page's library and schema locations.
constexpr const wchar_t* kX3domStyleSheet = L"https://www.x3dom.org/download/x3dom.css";
constexpr const wchar_t* kX3domScript = L"https://www.x3dom.org/download/x3dom.js";
constexpr const wchar_t* kX3dSchemaLocation = L"https://www.web3d.org/specifications/x3d-3.2.xsd";

// Turns the routes from TouchSensors into pointer handlers on the sensor's parent element, the one
// kind of route an X3DOM page can run without a script engine.
constexpr const wchar_t* kX3domRouteScript =
    L"<script type='text/javascript'>\n"
    L"(function () {\n"
    L"  function setter(node, field, value) {\n"
    L"    return function () {\n"
    L"      var target = document.getElementById(node);\n"
    L"      if (target) target.setAttribute(field, String(value === undefined ? Date.now() / 1000 : value));\n"
    L"    };\n"
    L"  }\n"
    L"  var routes = document.getElementsByTagName('ROUTE');\n"
    L"  for (var i = routes.length - 1; i >= 0; --i) {\n"
    L"    var route = routes[i];\n"
    L"    var sensor = document.getElementById(route.getAttribute('fromNode'));\n"
    L"    if (!sensor || sensor.tagName.toUpperCase() != 'TOUCHSENSOR') continue;\n"
    L"    var parent = sensor.parentNode;\n"
    L"    var node = route.getAttribute('toNode'), field = route.getAttribute('toField');\n"
    L"    var event = route.getAttribute('fromField');\n"
    L"    if (event == 'touchTime_changed') {\n"
    L"      if (!parent.onclick) parent.onclick = setter(node, field);\n"
    L"    } else if (event == 'isOver') {\n"
    L"      parent.onmouseover = setter(node, field, true);\n"
    L"      parent.onmouseout = setter(node, field, false);\n"
    L"    } else if (event == 'isActive') {\n"
    L"      parent.onmousedown = setter(node, field, true);\n"
    L"      parent.onmouseup = setter(node, field, false);\n"
    L"    } else {\n"
    L"      continue;\n"
    L"    }\n"
    L"    route.parentNode.removeChild(route);\n"
    L"  }\n"
    L"})();\n"
    L"</script>";

// "3.0" for 3, "3.3" for 3.3; versions below 3 are written as 3.0.
GString versionText(float version)
{
    GString text;
    if (!(version >= 3.0f))
        version = 3.0f;
    text.format(L"%g", static_cast<double>(version));
    if (text.findChar(L'.') < 0)
        text.append(L".0");
    return text;
}

}  // namespace

bool GioTraversal::isOfClassNamed(const GvNode& node, const wchar_t* className)
{
    for (const RTTypeInfo* type = &node.getType().info(); type != nullptr;
         type = type->bases != nullptr ? type->bases[0] : nullptr) {
        if (std::wcscmp(type->name, className) == 0)
            return true;
    }
    return false;
}

bool GioTraversal::isXmlName(const wchar_t* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    for (const wchar_t* p = name; *p != 0; ++p) {
        const wchar_t c = *p;
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c > 0x7F;
        const bool other = (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
        if (!letter && (p == name || !other))
            return false;
    }
    return true;
}

void GioTraversal::setReporter(GReporter* reporter)
{
    GTraversal::setReporter(reporter);
    stream.setReporter(reporter);
}

void AtomArray::append(GAtom first, GAtom second)
{
    const size_t count = pairs_.size();
    if (count == pairs_.capacity()) {
        const size_t capacity = pairs_.capacity();
        pairs_.reserve(capacity == 0 ? count + 1 : count < 1024 ? count + 2 * capacity : count + 1024);
    }
    pairs_.emplace_back(first, second);
}

GioTraversal::GioTraversal(const wchar_t* fileName) : stream(fileName, "w")
{
    setFormat(kVrml97);
}

GioTraversal::GioTraversal(AStreamMarkup& markup) : stream(markup)
{
    setFormat(kX3d);
}

GioTraversal::~GioTraversal() = default;

int32_t GioTraversal::visit(GNode& node)
{
    return writeNode(node);
}

int32_t GioTraversal::writeNode(GNode& node)
{
    return node.write(*this);
}

void GioTraversal::setFormat(int32_t newFormat)
{
    format = newFormat;
    // What the syntaxes share; the cases below set what sets them apart.
    stream.nodeOpen = L'{';
    stream.nodeClose = L'}';
    stream.commentChar = L'#';
    stream.itemSeparator = L',';
    stream.listOpen = L'[';
    stream.listClose = L']';
    stream.memberSeparator = L' ';
    markup = 1;
    x3d = 1;
    mpeg4 = 0;
    switch (newFormat) {
    case kVrml97:
    case kMpeg4:
    case kX3dVrml:
        stream.syntax = AStream::kClassic;
        stream.nameValueSeparator = L' ';
        markup = 0;
        vrml2 = 1;
        mpeg4 = newFormat == kMpeg4 ? 1 : 0;
        x3d = newFormat == kX3dVrml ? 1 : 0;
        break;
    case kJson:
        stream.syntax = AStream::kJson;
        stream.nameValueSeparator = L':';
        stream.memberSeparator = L',';
        break;
    default:
        format = newFormat == kX3dom ? kX3dom : kX3d;
        stream.syntax = newFormat == kX3dom ? AStream::kX3dom : AStream::kXml;
        stream.listOpen = L'\'';
        stream.listClose = L'\'';
        stream.nameValueSeparator = L'=';
        break;
    }
}

void GioTraversal::setOptions(const wchar_t* text)
{
    const wchar_t* cursor = text;
    GString key;
    GString value;
    while (nextOptionPair(cursor, key, value, L'=', L',')) {
        if (key.equalsText(L"format")) {
            static const struct {
                const wchar_t* name;
                int32_t format;
            } kFormats[] = {{L"VRML97", kVrml97}, {L"X3D", kX3d},    {L"X3D-VRML", kX3dVrml},
                            {L"MPEG-4", kMpeg4},  {L"X3DOM", kX3dom}, {L"JSON", kJson}};
            for (const auto& known : kFormats) {
                if (value.equalsText(known.name))
                    setFormat(known.format);
            }
            continue;
        }
        static const struct {
            const wchar_t* name;
            int32_t GioTraversal::*flag;
        } kFlags[] = {{L"writeExternProtos", &GioTraversal::writeExternProtos},
                      {L"writeProtos", &GioTraversal::writeProtos},
                      {L"inlineAsGroup", &GioTraversal::inlineAsGroup},
                      {L"writeAllFields", &GioTraversal::writeAllFields},
                      {L"writeEventFields", &GioTraversal::writeEventFields},
                      {L"protosAsGroups", &GioTraversal::protosAsGroups},
                      {L"staticExport", &GioTraversal::staticExport},
                      {L"updateInlineBbox", &GioTraversal::updateInlineBbox},
                      {L"copyResources", &GioTraversal::copyResources},
                      {L"minimizeSize", &GioTraversal::minimizeSize}};
        const int32_t on = parseBoolText(value.text()) ? 1 : 0;
        for (const auto& known : kFlags) {
            if (key.equalsText(known.name))
                this->*known.flag = on;
        }
        if (key.equalsText(L"minimizeSize"))
            stream.noIndentation = on;
    }
}

void GioTraversal::writeHeader(const wchar_t* comment, float version)
{
    if (!isWriting())
        return;
    if (isX3dom()) {
        stream.writeRaw(L"<!DOCTYPE html>\n"
                        L"<html style='width:100%;height:100%;padding:0;margin:0;border:0'>\n"
                        L"<head>\n"
                        L"<meta http-equiv='X-UA-Compatible' content='IE=edge'/>\n"
                        L"<meta http-equiv='Content-Type' content='text/html;charset=utf-8'/>\n"
                        L"<link rel='stylesheet' type='text/css' href='");
        stream.writeRaw(kX3domStyleSheet);
        stream.writeRaw(L"'/>\n<script type='text/javascript' src='");
        stream.writeRaw(kX3domScript);
        stream.writeRaw(L"'></script>\n"
                        L"</head>\n"
                        L"<body style='width:100%;height:100%;padding:0;margin:0;border:0'>");
        stream.newLine();
        return;
    }
    if (isJson())
        return;
    if (markup) {
        stream.writeRaw(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        stream.newLine();
    } else {
        GString line;
        if (!vrml2)
            line = L"VRML V1.0 ascii";
        else if (x3d)
            line.format(L"X3D V%s utf8", versionText(version).text());
        else if (mpeg4)
            line = L"VRML V2.0 utf8 MPEG-4 Scene file";
        else
            line = L"VRML V2.0 utf8";
        stream.writeComment(line.text());
    }
    if (comment != nullptr)
        stream.writeComment(comment);
}

void GioTraversal::beginScene(GvScene* scene)
{
    if (!isWriting())
        return;
    if (!worldNames_ && scene != nullptr)
        worldNames_ = scene->nameTable();
    const wchar_t* profile = scene != nullptr && !scene->profile.getValue().isEmpty()
                                 ? scene->profile.getValue().text()
                                 : L"Immersive";
    const float version = scene != nullptr ? scene->version.getValue() : 3.0f;
    if (!markup) {
        if (format != kX3dVrml)
            return;
        if (scene != nullptr) {
            stream.writeWord(L"PROFILE");
            stream.writeWord(profile);
            stream.newLine();
            for (int32_t i = 0; i < scene->components.getCount(); ++i) {
                stream.writeWord(L"COMPONENT");
                stream.writeWord(scene->components[i].text());
                stream.newLine();
            }
        }
        writeMetadata(scene, true);
        return;
    }
    if (isX3dom()) {
        stream.writeRaw(L"<x3d id='x3dScene' xmlns:xsd='http://www.w3.org/2001/XMLSchema-instance' "
                        L"xsd:noNamespaceSchemaLocation='");
        stream.writeRaw(kX3dSchemaLocation);
        stream.writeRaw(L"' showStat='true' showLog='true' style='width:100%;height:100%;border:0'>");
        stream.newLine();
        stream.beginElement(L"Scene", false);
        stream.requestNewLine();
        return;
    }
    const GString versionString = versionText(version);
    if (isJson()) {
        stream.beginNode();
        stream.writeQuoted(L"scene");
        stream.ioChar(L':');
        stream.beginElementOpen(L"X3D", false);
        stream.writeAttribute(L"profile", profile, true);
        stream.writeAttribute(L"version", versionString.text(), true);
        openChildList(L"head");
        writeMetadata(scene, false);
        closeChildList();
        openChildList(L"scene");
        return;
    }
    stream.beginElementOpen(L"X3D", false);
    writeNameAttribute(L"profile", profile);
    writeNameAttribute(L"version", versionString.text());
    stream.ioChar(L'>');
    stream.newLine();
    stream.beginElement(L"head", false);
    writeMetadata(scene, false);
    stream.endElement(L"head", true);
    stream.beginElement(L"Scene", true);
    stream.requestNewLine();
}

void GioTraversal::endScene()
{
    if (!isWriting())
        return;
    if (isX3dom()) {
        stream.endElement(L"Scene", true);
        stream.newLine();
        stream.newLine();
        stream.writeRaw(kX3domRouteScript);
        stream.newLine();
        stream.writeRaw(L"<!--TouchSensors signals script-->\n</x3d>\n</body>\n</html>\n");
        return;
    }
    if (isJson()) {
        stream.newLine();
        closeChildList();
        stream.endElement(L"X3D", true);
        stream.endNode();
        stream.newLine();
        return;
    }
    if (markup) {
        stream.endElement(L"Scene", true);
        stream.endElement(L"X3D", true);
        stream.newLine();
        return;
    }
    stream.newLine();
}

void GioTraversal::writeNull()
{
    if (!isWriting())
        return;
    if (isJson()) {
        stream.beginMember();
        stream.writeWord(L"null");
        stream.memberSeparatorPending = 1;
    } else if (stream.markup() != nullptr) {
        stream.beginElementOpen(L"NULL", false);
        stream.closeEmptyElement();
    } else if (markup) {
        stream.beginItem();
        stream.writeRaw(L"<NULL />");
    } else {
        stream.writeWord(L"NULL");
    }
}

void GioTraversal::openChildList(const wchar_t* member)
{
    if (!isJson())
        return;
    beginJsonMember(member);
    stream.beginList();
    stream.memberSeparatorPending = 0;
}

void GioTraversal::closeChildList()
{
    if (!isJson())
        return;
    stream.memberSeparatorPending = 0;
    stream.requestNewLine();
    stream.endList();
    stream.memberSeparatorPending = 1;
}

void GioTraversal::writeMetadata(GvScene* scene, bool classic)
{
    GvNode* metadata = scene != nullptr ? scene->metadata.getValue() : nullptr;
    if (metadata == nullptr)
        return;
    auto* set = rtCast<GvMetadataSet>(metadata);
    if (set == nullptr) {
        stream.requestNewLine();
        metadata->traverse(*this);
        return;
    }
    for (int32_t i = 0; i < set->value.getCount(); ++i) {
        GvNode* entry = set->value.get1Value(i);
        auto* text = rtCast<GvMetadataString>(entry);
        if (text == nullptr || (classic && text->value.getCount() != 1)) {
            if (entry != nullptr) {
                stream.requestNewLine();
                entry->traverse(*this);
            }
            continue;
        }
        if (classic) {
            stream.writeWord(L"META");
            stream.writeQuoted(text->name.getValue().text());
            stream.spacePending = 1;
            stream.writeQuoted(text->value[0].text());
            stream.newLine();
            continue;
        }
        stream.beginElementOpen(L"meta", true);
        writeNameAttribute(L"name", text->name.getValue().text());
        if (text->value.getCount() > 0)
            writeNameAttribute(L"content", text->value[0].text());
        stream.closeEmptyElement();
    }
}

int32_t GioTraversal::writeDefault(GNode& object)
{
    auto* node = rtCast<GvNode>(&object);
    if (node == nullptr)
        return object.io(stream);
    // An Inline is written as the node that names its file, whether or not the file is loaded.
    if (auto* inlineNode = rtCast<GvInline>(node))
        return writeInline(*inlineNode, inlineNode->fileState() == GvInline::kStateRead);
    if (auto* scene = rtCast<GvScene>(node))
        return writeScene(*scene);
    // Shells write themselves as the face or line set they hold.
    if (auto* shell = rtCast<GShell>(node))
        return shell->writeVrml(stream, vrml2 != 0);
    // A plain geometry node wraps a shell built elsewhere (an imported mesh): it is written as the face set
    // of its shell, which every format reads back.
    if (std::wcscmp(node->getType().info().name, L"GvGeometryNode") == 0) {
        auto& geometry = static_cast<GvGeometryNode&>(*node);
        if (geometry.getShell() == nullptr)
            geometry.buildShell(*this);
        const GvNodeHandle faceSet(geometry.getShell() != nullptr ? shellToIndexedFaceSet(*geometry.getShell())
                                                                  : nullptr);
        if (faceSet.get() != nullptr)
            return writeGeneralNode(*faceSet, node);
    }
    if (auto* externProto = rtCast<GvExternProto>(node))
        return writeExternProto(*externProto, externProto->url);
    if (auto* proto = rtCast<GvProto>(node))
        return writeProto(*proto);
    if (auto* instance = rtCast<GvProtoInstance>(node))
        return writeProtoInstance(*instance);
    if (auto* route = rtCast<GvRoute>(node))
        return writeRouteNode(*route);
    if (auto* command = rtCast<GvUpdateCommand>(node)) {
        command->writeCommand(stream, this);
        stream.requestNewLine();
        return 1;
    }
    if (rtCast<GvImport>(node) != nullptr || rtCast<GvExport>(node) != nullptr)
        return writeImportExport(*node);
    // A Script declares its interface after its fixed fields (url, directOutput, mustEvaluate and the X3D
    // metadata); found by class name, as the route writer finds it, so the writer needs none of the script
    // engine's headers.
    if (isOfClassNamed(*node, L"GvScript"))
        return writeScript(*node, 4);
    if (auto* shader = rtCast<GvShaderNode>(node))
        return writeShader(*shader);
    // An event stream sensor declares its interface after its standard fields, as a Script does.
    if (rtCast<GvEventStreamSensor>(node) != nullptr)
        return writeScript(*node, GvEventStreamSensor::kStandardFieldCount);
    return writeGeneralNode(*node);
}

const wchar_t* GioTraversal::elementName(GvNode& node) const
{
    return x3dVariantName(node.typeName());
}

int32_t GioTraversal::writeGeneralNode(GvNode& node, GvNode* defNode)
{
    if (!isWriting())
        return 0;
    GvNode& named = defNode != nullptr ? *defNode : node;
    const wchar_t* type = elementName(node);
    const GvFieldTable* table = node.getFieldTable();
    if (mpeg4 && (table == nullptr || table->nodeTag < 0)) {
        GString comment(L"Error: NOT an MPEG-4 Node ");
        comment.append(type);
        stream.writeComment(comment.text());
    }
    const wchar_t* container = containerField;
    containerField = nullptr;
    if (markup) {
        stream.beginElementOpen(type, true);
        if (container != nullptr &&
            (std::wcscmp(container, L"geometry") != 0 || !isOfClassNamed(node, L"GvGeometryNode")) &&
            containerFieldNeeded(type, container))
            writeNameAttribute(L"containerField", container);
        if (writeDefUse(named, defNode == nullptr) == 2)
            return 2;
        return finishNodeElement(node, type, true);
    }
    if (writeDefUse(named, defNode == nullptr) == 2)
        return 2;
    return writeClassicNode(node, type, !vrml2 && !isVrml97NodeName(type));
}

int32_t GioTraversal::finishNodeElement(GvNode& node, const wchar_t* element, bool withIs)
{
    AtomArray pairs;
    if (withIs && inProtoBody_ > 0)
        collectIsMappings(node, pairs);
    writeFields(node, 0);
    if (!isJson())
        stream.ioChar(L'>');
    stream.requestNewLine();
    writeFields(node, 1);
    if (pairs.count() > 0)
        writeIsElement(pairs);
    stream.endElement(element, true);
    stream.requestNewLine();
    return 1;
}

int32_t GioTraversal::writeClassicNode(GvNode& node, const wchar_t* type, bool vrml1Fields)
{
    stream.writeWord(type);
    stream.beginItem();
    stream.beginNode();
    stream.spacePending = 1;
    if (vrml1Fields)
        writeVrml1Fields(node);
    if (writeFields(node, 0))
        stream.requestNewLine();
    else
        stream.beginItem();
    stream.endNode();
    stream.spacePending = 1;
    return 1;
}

void GioTraversal::closeEmptyElement(const wchar_t* element)
{
    if (isX3dom()) {
        stream.ioChar(L'>');
        stream.endElement(element, false);
    } else {
        stream.closeEmptyElement();
    }
}

void GioTraversal::beginJsonMember(const wchar_t* name)
{
    stream.beginMember();
    stream.writeQuoted(name);
    stream.ioChar(L':');
}

bool GioTraversal::containerFieldNeeded(const wchar_t* typeName, const wchar_t* fieldName)
{
    static const struct {
        const wchar_t* type;
        const wchar_t* field;
    } kDefaults[] = {{L"Appearance", L"appearance"}, {L"Coordinate", L"coord"},
                     {L"IndexedFaceSet", L"geometry"}, {L"Material", L"material"},
                     {L"TextureCoordinate", L"texCoord"}, {L"ImageTexture", L"texture"},
                     {L"FontStyle", L"fontStyle"}};
    if (std::wcscmp(fieldName, L"children") == 0)
        return false;
    for (const auto& known : kDefaults) {
        if (std::wcscmp(typeName, known.type) == 0 && std::wcscmp(fieldName, known.field) == 0)
            return false;
    }
    return true;
}

int32_t GioTraversal::writeDefUse(GvNode& node, bool declareExtensionTypes)
{
    if (!isWriting())
        return 0;
    if (declareExtensionTypes && vrml2 && !x3d && writeExternProtos && !isVrml97NodeName(node.typeName()))
        writeExtensionDeclaration(node);
    if (!node.hasName() && node.refCount() > 1)
        node.setName(makeDefName(node));
    if (!node.hasName())
        return 0;
    GAtom name = node.getName();
    void* known = nullptr;
    if (defNames.lookup(name.text(), known)) {
        if (known == &node) {
            if (markup) {
                writeNameAttribute(L"USE", name.text());
                closeEmptyElement(elementName(node));
                stream.requestNewLine();
            } else {
                stream.writeWord(L"USE");
                stream.writeWord(name.text());
            }
            return 2;
        }
        if (mpeg4)
            stream.writeComment(
                GString::constructConcatTexts(L"Warning duplicate definition of node name ", name.text()).text());
        GString base;
        int32_t number = trailingNumber(name.text(), base);
        GString candidate;
        do {
            ++number;
            candidate.format(L"%s_%d", base.text(), number);
        } while (defNames.contains(writtenName(candidate.text()).text()));
        name = writtenName(candidate.text());
        node.setName(name);
    }
    if (markup) {
        writeNameAttribute(isX3dom() ? L"id" : L"DEF", name.text());
    } else {
        stream.writeWord(L"DEF");
        stream.writeWord(name.text());
    }
    defNames.set(name.text(), &node);
    return 1;
}

GAtom GioTraversal::makeDefName(GvNode& node)
{
    GString name;
    if (minimizeSize)
        name.format(L"_%d", ++generatedNameCounter);
    else
        name.format(L"_%s", node.typeName());
    return writtenName(name.text());
}

GAtom GioTraversal::writtenName(const wchar_t* text)
{
    if (!worldNames_)
        return GAtom(text);
    if (const GAtomEntry* known = atomFindName(worldNames_.get(), text))
        return GAtom(known);
    return GAtom(worldNames_->intern(text));
}

void GioTraversal::writeNodeName(GvNode& node)
{
    if (!isWriting())
        return;
    if (!node.hasName() && node.refCount() > 1) {
        GString name;
        name.format(L"_%s", node.typeName());
        node.setName(name.text());
    }
    stream.writeWord(node.getName().text());
}

void GioTraversal::writeNameAttribute(const wchar_t* name, const wchar_t* value)
{
    if (isJson() || stream.markup() != nullptr) {
        stream.writeAttribute(name, value, true);
        return;
    }
    GString escaped;
    convertText(value, escaped, xmlEscapeConverter);
    stream.writeAttribute(name, escaped.text(), true);
}

bool GioTraversal::shouldWriteField(GvNode& node, int32_t index, const GvFieldEntry& entry, int32_t pass,
                                    FieldChoice& choice, bool report)
{
    GvField* field = node.getField(index);
    if (field == nullptr || entry.kind == GvFieldEntry::kHandlerEventIn)
        return false;
    if ((entry.kind == GvFieldEntry::kEventIn || entry.kind == GvFieldEntry::kEventOut) && !writeEventFields)
        return false;
    const bool nodeValued = isNodeValued(*field);
    if (markup && (isJson() ? pass != 0 : (nodeValued ? 1 : 0) != pass))
        return false;
    if (mpeg4 && !hasMpeg4Code(entry)) {
        if (report) {
            GString comment(L"Error: NOT an MPEG-4 Field:");
            comment.append(entry.name.text());
            stream.writeComment(comment.text());
        }
        return false;
    }
    if (inlineAsGroupActive_ > 0 && entry.name.equalsText(L"url"))
        return false;
    if ((entry.flags & GvFieldEntry::kX3dField) != 0 && !x3d) {
        if (report && !field->isDefault())
            warnOnce(node, index, L"X3D field %s of %s not exported to VRML97", entry.name.text(),
                     node.getType().name());
        return false;
    }
    choice.field = field;
    choice.name = entry.name.text();
    choice.isEntry = writeIs ? valueIsEntry(node, index) : nullptr;
    bool isDefault = field->isDefault();
    if (field->getTypeId() == GvFieldTypeId::SFNode) {
        GvNode* held = static_cast<GvSFNode*>(field)->getValue();
        if (held != nullptr)
            isDefault = false;
        else if (mpeg4)
            isDefault = true;
    } else if (field->getTypeId() == GvFieldTypeId::MFNode && !isOfClassNamed(node, L"GvInline")) {
        if (static_cast<GvMFNode*>(field)->getCount() > 0)
            isDefault = false;
    }
    if (isDefault && !writeAllFields && choice.isEntry == nullptr)
        return false;
    // Collision's switch is "collide" in VRML97 and "enabled" in X3D, whichever class holds it.
    if (x3d && entry.name.equalsText(L"collide") && isOfClassNamed(node, L"GvCollision"))
        choice.name = L"enabled";
    else if (!x3d && entry.name.equalsText(L"enabled") && isOfClassNamed(node, L"GvCollisionX3D"))
        choice.name = L"collide";
    if (x3d && field->getTypeId() == GvFieldTypeId::MFNode) {
        const bool switchChoice = node.hasFlag(GvNode::kChoosesChild) && entry.name.equalsText(L"choice");
        const bool lodLevel = isOfClassNamed(node, L"GvLOD") && entry.name.equalsText(L"level");
        if (switchChoice || lodLevel) {
            choice.name = L"children";
            if (report && markup && pass == 1)
                warnOnce(node, index, switchChoice ? L"X3D Export Switch choice==>children%s%s"
                                                   : L"X3D Export LOD level==>children%s%s",
                         L"", L"");
        }
    }
    return true;
}

void GioTraversal::warnOnce(GvNode& node, int32_t index, const wchar_t* format, const wchar_t* a,
                            const wchar_t* b)
{
    if (!warned_.insert({&node, index}).second)
        return;
    reportWarning(getReporter(), format, a, b);
}

bool GioTraversal::writeFields(GvNode& node, int32_t pass)
{
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr)
        return false;
    const int32_t n = table->getNumFields();
    FieldChoice choice;
    int32_t written = 0;
    bool hasNodeList = false;
    if (!markup) {
        for (int32_t i = 0; i < n; ++i) {
            if (shouldWriteField(node, i, *table->getEntry(i), pass, choice, false)) {
                ++written;
                hasNodeList = hasNodeList || choice.field->getTypeId() == GvFieldTypeId::MFNode;
            }
        }
    }
    const bool grouping = node.hasFlag(GvNode::kGrouping);
    const bool multiLine = written > 1 || (grouping && written > 0) || hasNodeList;
    for (int32_t i = 0; i < n; ++i) {
        if (!shouldWriteField(node, i, *table->getEntry(i), pass, choice, true))
            continue;
        if (!markup) {
            if (multiLine)
                stream.requestNewLine();
            writeClassicField(choice);
        } else if (pass == 0) {
            writeAttributeField(choice);
        } else {
            writeChildField(choice);
        }
    }
    bool eventIs = false;
    if (!markup && writeIs && currentProto != nullptr)
        eventIs = writeEventIs(node);
    return multiLine || eventIs;
}

void GioTraversal::writeClassicField(const FieldChoice& choice)
{
    stream.writeWord(choice.name);
    if (choice.isEntry != nullptr) {
        stream.writeWord(L"IS");
        stream.writeWord(choice.isEntry->name.text());
        return;
    }
    outputValue(*choice.field);
    stream.spacePending = 1;
}

void GioTraversal::writeAttributeField(const FieldChoice& choice)
{
    if (choice.isEntry != nullptr)
        return;
    GvField& field = *choice.field;
    const int32_t typeId = field.getTypeId();
    if (isJson()) {
        beginJsonMember(choice.name);
        if (typeId == GvFieldTypeId::SFEnum || typeId == GvFieldTypeId::SFBitMask) {
            // Named values are words in the other syntaxes; JSON wants them as strings.
            GString text;
            field.toText(text);
            stream.writeQuoted(text.text());
        } else {
            outputValue(field);
        }
        stream.memberSeparatorPending = 1;
        return;
    }
    if (!isXmlName(choice.name))
        return;
    if (AStreamMarkup* markup = stream.markup()) {
        if (!writeAttributeValueAside(choice.name, field))
            markup->attribute(choice.name, markupValue(field));
        return;
    }
    stream.writeWord(choice.name);
    stream.ioChar(L'=');
    if (typeId == GvFieldTypeId::SFString) {
        outputValue(field);
    } else {
        stream.ioChar(L'\'');
        outputValue(field);
        stream.ioChar(L'\'');
    }
    stream.spacePending = 1;
}

std::string GioTraversal::markupValue(GvField& field)
{
    // Strings as they stand, string lists in the classic list syntax; the rest as the text writer words it.
    if (field.getTypeId() == GvFieldTypeId::SFString)
        return stringToUtf8(static_cast<GvSFString&>(field).getValue());
    if (auto* strings = rtCast<GvMFString>(&field)) {
        GString list;
        for (int32_t i = 0; i < strings->getCount(); ++i) {
            GString element((*strings)[i]);
            element.replace(L"\\", L"\\\\");
            element.replace(L"\"", L"\\\"");
            list.append(i > 0 ? L" \"" : L"\"");
            list.appendString(element);
            list.append(L"\"");
        }
        return stringToUtf8(list);
    }
    stream.beginValue();
    outputValue(field);
    return stream.takeValue();
}

void GioTraversal::writeChildField(const FieldChoice& choice)
{
    if (choice.isEntry != nullptr)
        return;
    const wchar_t* saved = containerField;
    containerField = choice.name;
    GvField& field = *choice.field;
    if (field.getTypeId() == GvFieldTypeId::SFNode) {
        if (GvNode* held = static_cast<GvSFNode&>(field).getValue())
            held->traverse(*this);
    } else {
        writeNodeListValue(static_cast<GvMField&>(field));
    }
    containerField = saved;
}

GvFieldEntry* GioTraversal::valueIsEntry(GvNode& node, int32_t index)
{
    GvField* field = node.getField(index);
    if (field != nullptr) {
        for (GvConnectionBase* c = field->getConnections(); c != nullptr; c = c->next()) {
            if (auto* is = rtCast<GvProtoIsConnection>(c)) {
                if (auto* proto = rtCast<GvProto>(is->prototype))
                    return proto->interfaceTable().getEntry(is->interfaceIndex);
            }
        }
    }
    for (GvConnectionBase* c = node.getNodeRecords(); c != nullptr; c = c->next()) {
        auto* is = rtCast<GvProtoFieldIsConnection>(c);
        if (is != nullptr && is->bodyFieldIndex == index) {
            if (auto* proto = rtCast<GvProto>(is->prototype))
                return proto->interfaceTable().getEntry(is->interfaceIndex);
        }
    }
    return nullptr;
}

void GioTraversal::collectIsMappings(GvNode& node, AtomArray& pairs)
{
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr || !writeIs)
        return;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        if (const GvFieldEntry* is = valueIsEntry(node, i))
            pairs.append(table->getEntry(i)->name, is->name);
    }
    for (GvConnectionBase* c = node.getNodeRecords(); c != nullptr; c = c->next()) {
        auto* is = rtCast<GvProtoEventIsConnection>(c);
        auto* proto = is != nullptr ? rtCast<GvProto>(is->prototype) : nullptr;
        const GvFieldEntry* entry = table->getEntry(is != nullptr ? is->bodyFieldIndex : -1);
        if (proto == nullptr || entry == nullptr || valueIsEntry(node, is->bodyFieldIndex) != nullptr)
            continue;
        if (const GvFieldEntry* iface = proto->interfaceTable().getEntry(is->interfaceIndex))
            pairs.append(entry->name, iface->name);
    }
}

void GioTraversal::writeIsElement(const AtomArray& pairs)
{
    if (isJson()) {
        beginJsonMember(L"IS");
        stream.beginElementOpen(L"IS", false);
        openChildList(L"connect");
    } else {
        stream.beginElement(L"IS", true);
    }
    for (int32_t i = 0; i < pairs.count(); ++i) {
        stream.beginElementOpen(L"connect", true);
        writeNameAttribute(L"nodeField", pairs[i].first.text());
        writeNameAttribute(L"protoField", pairs[i].second.text());
        closeEmptyElement(L"connect");
    }
    closeChildList();
    stream.endElement(L"IS", true);
    stream.requestNewLine();
}

bool GioTraversal::outputValue(GvField& field)
{
    if (!isWriting())
        return false;
    const int32_t typeId = field.getTypeId();
    if (typeId == GvFieldTypeId::SFNode) {
        writeNodeValue(static_cast<GvSFNode&>(field).getValue());
        return true;
    }
    if (typeId == GvFieldTypeId::MFNode) {
        writeNodeListValue(static_cast<GvMField&>(field));
        return true;
    }
    if (auto* list = rtCast<GvMField>(&field)) {
        writeListValue(*list);
        return true;
    }
    return field.writeValue(stream);
}

void GioTraversal::writeNodeValue(GvNode* node)
{
    if (node != nullptr) {
        node->traverse(*this);
        return;
    }
    if (isJson())
        stream.writeWord(L"null");
    else if (!markup)
        stream.writeWord(L"NULL");
}

bool GioTraversal::writePlainRun(const GvMField& list, int32_t perLine)
{
    // The float format category of each float list type, as its element writer uses it.
    static constexpr struct {
        int32_t typeId;
        int32_t components;
        int32_t category;
    } kFloatLists[] = {{GvFieldTypeId::MFFloat, 1, 0},   {GvFieldTypeId::MFVec2f, 2, 1},
                       {GvFieldTypeId::MFVec3f, 3, 2},   {GvFieldTypeId::MFVec4f, 4, 3},
                       {GvFieldTypeId::MFColor, 3, 4},   {GvFieldTypeId::MFColorRGBA, 4, 4}};
    const void* data = list.plainElementData();
    if (data == nullptr || !stream.isWriting())
        return false;
    int32_t components = 0;
    const GvNumberKind kind = list.plainElement(components);
    const int32_t typeId = list.getTypeId();
    if (kind == GvNumberKind::kInt32 && components == 1 &&
        (typeId == GvFieldTypeId::MFInt32 || typeId == GvFieldTypeId::MFLong)) {
        stream.writeIntRun(static_cast<const int32_t*>(data), list.getCount(), perLine);
        return true;
    }
    if (kind != GvNumberKind::kFloat)
        return false;
    for (const auto& entry : kFloatLists) {
        if (entry.typeId == typeId && entry.components == components) {
            stream.writeFloatRun(static_cast<const float*>(data), list.getCount(), components, entry.category,
                                 perLine);
            return true;
        }
    }
    return false;
}

void GioTraversal::writeListValue(GvMField& list)
{
    const int32_t count = list.getCount();
    if (markup && !isJson()) {
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) {
                stream.ioSeparator();
                if (count >= 16 && i % 4 == 0)
                    stream.newLine();
                else
                    stream.spacePending = 1;
            }
            list.writeElement(stream, i);
        }
        if (count >= 16)
            stream.newLine();
        return;
    }
    if (count == 0) {
        stream.spacePending = 1;
        stream.beginItem();
        stream.ioListOpen();
        stream.ioListClose();
        return;
    }
    if (count == 1 && !isJson()) {
        list.writeElement(stream, 0);
        return;
    }
    const int32_t perLine =
        minimizeSize ? (list.getTypeId() == GvFieldTypeId::MFInt32 ? 64 : 16) : 4;
    stream.spacePending = 1;
    stream.beginItem();
    stream.beginList();
    if (count > perLine)
        stream.newLine();
    if (!isJson() && writePlainRun(list, perLine)) {
        stream.endList();
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            stream.ioSeparator();
            if (i % perLine == 0)
                stream.newLine();
            else if (!isJson())
                stream.spacePending = 1;
        }
        list.writeElement(stream, i);
    }
    stream.endList();
}

void GioTraversal::writeNodeListValue(GvMField& list)
{
    const int32_t count = list.getCount();
    const auto* access = GvNode::nodeFieldAccessOf(&list);
    auto nodeAt = [&](int32_t i) { return access != nullptr ? access->node(list, i) : nullptr; };
    if (markup && !isJson()) {
        // Each node's writer takes the container name for itself; every node of the list needs it.
        const wchar_t* container = containerField;
        for (int32_t i = 0; i < count; ++i) {
            containerField = container;
            stream.requestNewLine();
            if (GvNode* node = nodeAt(i))
                node->traverse(*this);
            else
                writeNull();
        }
        containerField = container;
        return;
    }
    if (count == 0) {
        stream.ioListOpen();
        stream.ioListClose();
        return;
    }
    if (count == 1 && !isJson()) {
        stream.ioListOpen();
        if (GvNode* node = nodeAt(0))
            node->traverse(*this);
        else
            writeNull();
        stream.ioListClose();
        return;
    }
    stream.spacePending = 1;
    stream.beginItem();
    stream.beginList();
    stream.memberSeparatorPending = 0;
    const wchar_t* container = containerField;
    for (int32_t i = 0; i < count; ++i) {
        containerField = container;
        stream.requestNewLine();
        if (GvNode* node = nodeAt(i))
            node->traverse(*this);
        else
            writeNull();
    }
    stream.memberSeparatorPending = 0;
    stream.requestNewLine();
    stream.endList();
    stream.memberSeparatorPending = isJson() ? 1 : 0;
}
