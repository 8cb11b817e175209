/*
 * Links the shader parts of a node into one OpenGL program and puts it in use for the shapes drawn
 * next. apply drives the work: while ready is false it compiles the parts that are not ready, then
 * calls link, which makes the program and sends the isSelected and isValid events. Once ready is
 * true, later calls go straight to the transparency test, the program and its parameter values.
 * activate and releaseShaders clear ready, which sends the next apply through link again.
 */
#include "nodes/shaders/GvComposedShader.h"

#include <string_view>
#include <vector>

#include "io/GTextEncoding.h"
#include "nodes/shaders/GvShaderPart.h"
#include "traversal/GRenderState.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvComposedShader, GvX3DShaderNode)

GvFieldTable* GvComposedShader::fieldTable = nullptr;
int32_t GvComposedShader::firstInstance = 1;
void GvComposedShader::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The node answers with its own interface: the class's fields, then the ones its body declares.
GvFieldTable* GvComposedShader::getFieldTable() const { return interfaceOr(fieldTable); }

namespace {

// Looks behind the slot's node for its effective node; an empty slot or a node of another type
// gives null, which callers must test.
GvShaderPart* partAt(const GvMFNode& parts, int32_t index)
{
    GvNode* held = parts.get1Value(index);
    return rtCast<GvShaderPart>(held != nullptr ? held->getEffectiveNode(false) : nullptr);
}

}  // namespace

GvComposedShader::GvComposedShader()
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        addMetadataField(table, metadata);
        table.addField(L"language", language, GvFieldEntry::kExposedField);
        table.addField(L"parts", parts, GvFieldEntry::kExposedField);
        table.addEventIn(L"activate", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GvComposedShader::activate));
        table.addField(L"isSelected", isSelected, GvFieldEntry::kEventOut);
        table.addField(L"isValid", isValid, GvFieldEntry::kEventOut);
    }
    // The braces above end the builder's life before the class table is used as the base of this
    // node's own interface.
    makeInterface(*fieldTable);
}

GvComposedShader::~GvComposedShader()
{
    refRelease(program_);
}

bool GvComposedShader::addChild(GvNode* child)
{
    if (rtCast<GvShaderPart>(child) == nullptr)
        return GvX3DShaderNode::addChild(child);
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        if (parts.get1Value(i) == child)
            return true;
    }
    // Reached only when no slot holds this very node; a repeated child is answered with true but
    // not stored again.
    parts.append(child);
    return true;
}

int32_t GvComposedShader::activate(GvField*)
{
    // The parts are left alone, so the next apply compiles only those that are not ready and then
    // links.
    releaseShaders();
    setRedraw();
    return 1;
}

void GvComposedShader::releaseShaders()
{
    refRelease(program_);
    ready = false;
}

bool GvComposedShader::appendSourceKey(GString& text) const
{
    text.appendString(language.getValue());
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        if (GvShaderPart* part = partAt(parts, i))
            part->appendSourceKey(text);
    }
    // The digest of the UTF-16 code units, low byte first.
    MD5Context context;
    MD5Init(&context);
    for (int32_t i = 0; i < text.length(); ++i) {
        const auto unit = static_cast<uint16_t>(text.text()[i]);
        // Fixing the byte order keeps the digest independent of the machine: the letter A, 0x0041,
        // goes in as 41 00.
        const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)};
        MD5Update(&context, bytes, 2);
    }
    uint8_t digest[16] = {};
    MD5Final(digest, &context);
    wchar_t key[17] = {};
    for (int32_t i = 0; i < 16; ++i)
        key[i] = static_cast<wchar_t>(digest[i]);
    // The length is given explicitly because a digest byte may be zero, which would otherwise end
    // the string early.
    text = GString(key, 16);
    return parts.getCount() > 0;
}

int32_t GvComposedShader::link(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (!runsGlsl(state)) {
        ready = false;
        return 0;
    }
    // Cg programs are not made by this back end; GLSL needs shader objects, which the program tells.
    const bool glsl = std::wstring_view(language.getValue().text()) == L"GLSL";
    if (glsl && !refIsValid(program_)) {
        std::vector<GShader*> shaders;
        shaders.reserve(static_cast<size_t>(parts.getCount()));
        for (int32_t i = 0; i < parts.getCount(); ++i) {
            GvShaderPart* part = partAt(parts, i);
            if (part != nullptr && part->shaderObject() != nullptr)
                shaders.push_back(part->shaderObject());
        }
        GShader* made = state->createLinkedProgram(shaders.data(), static_cast<int32_t>(shaders.size()),
                                                   getName().text(), traversal.getReporter());
        if (made != nullptr) {
            // A program that failed to link is kept too, with isValid sent as false. ready still
            // becomes true below, so the link is not repeated each frame, and apply stops at
            // useLinkedProgram instead.
            refAssign(program_, made);
            if (GShaderParameters* parameters = state->programParameters(program_))
                bindParameters(traversal, *parameters, false);
            send(isSelected, true);
            send(isValid, !made->hasFailed());
        }
    }
    if (!glsl || program_ == nullptr) {
        ready = false;
        send(isSelected, false);
        return -1;
    }
    ready = true;
    return 1;
}

int32_t GvComposedShader::apply(GglRenderTraversal& traversal)
{
    if (!ready) {
        for (int32_t i = 0; i < parts.getCount(); ++i) {
            GvShaderPart* part = partAt(parts, i);
            if (part == nullptr || part->isReady())
                continue;
            // The first part that does not compile ends the call with its own answer, before any
            // link is tried.
            const int32_t compiled = part->ensureCompiled(traversal);
            if (compiled < 1)
                return compiled;
        }
        link(traversal);
        if (!ready)
            return 0;
    }
    GRenderState* state = traversal.renderState;
    if (!runsGlsl(state))
        return 0;
    // A transparent program marks the material. While transparent shapes are being sorted, pass 0
    // stops here without using the program, and passes other than 0 go on.
    if (state->programDeclaresTransparent(program_)) {
        traversal.materialFlags |= GRenderTraversal::kTransparentMark;
        if (traversal.transparencyPass == 0 && traversal.sortTransparent > 0)
            return 0;
    }
    updateDynamicTextures(traversal);
    // A program that failed to link draws nothing worth seeing: the plain appearance stands.
    if (!state->useLinkedProgram(program_))
        return 0;
    // OpenGL sets uniforms on the program in use, so the values follow useLinkedProgram.
    if (GShaderParameters* parameters = state->programParameters(program_))
        setParameterValues(traversal, *parameters);
    state->resetSamplerUnits();
    return kResultProgram;
}
