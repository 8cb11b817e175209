#pragma once

// The base of the shader nodes. It loads the url (inline sources after a language prefix, else files,
// one entry after another), keeps the fields a world declares in the node body as the node's own
// interface, and binds and uploads their values as shader parameters. An appearance applies a shader
// node while a shape is drawn; the node is never drawn by itself.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "io/GFileRef.h"
#include "nodes/shape/GvAppearanceShader.h"
#include "traversal/GShaderParameterSemantic.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"

class GRenderState;
class GShader;
class GShaderParameters;
class GTraversal;
class GglRenderTraversal;
class GvBrowserServices;
class GvField;
class GvFieldTable;
class GvFieldTableBuilder;
class GvMFNode;
class GvTextParser;

class GvShaderNode : public GvAttribute, public GShaderParameterSemantic, public GvAppearanceShader {
    RT_DECLARE_TYPE(GvShaderNode);
    GV_DECLARE_FIELD_TABLE();

    // Load states: the file reference's (nothing requested 0, nothing to load 1, failed 2 and 4,
    // cancelled 6, loading 8 and 10, file available 9) and two of the node's own.
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateGivenUp = 5;
    static constexpr int32_t kStateCompiled = 11;
    // loadSource and apply: bit 64 marks a source compiled in this call.
    static constexpr int32_t kCompiledNow = 65;

    // Language codes of the compile calls.
    static constexpr int32_t kLanguageUnknown = 0;
    static constexpr int32_t kLanguagePixelObject = 1;
    static constexpr int32_t kLanguagePixelAssembly = 2;
    static constexpr int32_t kLanguagePixelHlsl = 3;
    static constexpr int32_t kLanguageVertexObject = 4;
    static constexpr int32_t kLanguageVertexAssembly = 5;
    static constexpr int32_t kLanguageVertexHlsl = 6;
    static constexpr int32_t kLanguageHlsl = 7;
    static constexpr int32_t kLanguageCg = 8;
    static constexpr int32_t kLanguageGlsl = 9;
    static constexpr int32_t kLanguageEffect = 10;
    static constexpr int32_t kLanguageMaterial = 11;

    // The columns of the file-type mapping (languageOfFileType).
    enum class Stage : int32_t { Vertex, Fragment, Packaged };

    // The state compiles and runs GLSL programs; false without a state.
    static bool runsGlsl(GRenderState* state);
    // The state runs HLSL programs and effects.
    static bool runsHlsl(GRenderState* state);

    ~GvShaderNode() override;

    // The language code of an entry's inline prefix (case-sensitive), with source set to the text after
    // it; 0 for an entry without one.
    static int32_t inlineLanguage(const wchar_t* entry, const wchar_t** source = nullptr);
    // The language code that a loaded file's file-type code stands for in the stage's column.
    static int32_t languageOfFileType(int32_t fileType, Stage stage);

    // Drives the url through loading and compiling: -1 failed (every entry), 0 nothing yet (loading, or
    // no url), 1 compiled before, 65 compiled in this call.
    int32_t loadSource(GglRenderTraversal& traversal);
    int32_t loadState() const { return loadState_; }
    bool isCompiled() const { return loadState_ == kStateCompiled; }
    bool hasLoadFailed() const { return loadFailed_; }
    // The url entry being tried.
    int32_t urlIndex() const { return urlIndex_; }
    // Back to state 0 with the file released and the first entry next, after the compiled objects went.
    void restartLoad();

    // Drops every compiled object; the base holds none.
    virtual void releaseShaders();
    // The compiled effect of a node that runs effect files; null for the others and before it compiles.
    GShader* effectShader() const override { return nullptr; }
    // apply, then effectShader.
    GShader* applyEffect(GglRenderTraversal& traversal) override;
    bool hasGivenUp() const override { return loadFailed_; }
    // Makes the field objects of the declared entries from the interface table (the entries give up the
    // values the reader prepared).
    virtual void rebuildUserFields();
    // Puts the shader on the traversal's render state; the shader flags, 0 or less when nothing is active.
    virtual int32_t apply(GglRenderTraversal& traversal);
    // Whether the node can run on the render state.
    bool acceptsRenderState(GRenderState& state) const override;
    // The node alone: apply.
    int32_t applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                              std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name) override;
    // Appends url entry 0; false for an empty url.
    virtual bool appendSourceKey(GString& text) const;
    // Compiles source text of the language; above 0 on success. The base compiles nothing (-1).
    virtual int32_t compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text,
                                    int32_t length, GvBrowserServices* browser, const wchar_t* nameSource);
    // Compiles a loaded local file of the file-type code; above 0 on success. The base compiles nothing.
    virtual int32_t compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                                    GvBrowserServices* browser);

    // Looks every declared field up among the program's parameters (with effect, the effect lookup
    // first); absent ones keep location -1. Answers 1.
    int32_t bindParameters(GTraversal& traversal, GShaderParameters& parameters, bool effect);
    // Uploads the field's value at the location by the field's type; false for a type that is not sent.
    bool setParameterValue(GglRenderTraversal& traversal, GShaderParameters& parameters, int32_t location,
                           GvField& field);
    // setParameterValue for every declared field with a location, in interface order.
    void setParameterValues(GglRenderTraversal& traversal, GShaderParameters& parameters);
    // The textures of declared SFNode fields that this node's own program does not take go to the samplers
    // of the same names in other, the program of the other stage.
    void setTexturesInto(GglRenderTraversal& traversal, GShaderParameters& other);
    // Refreshes textures of node parameters that render each frame; the dynamic-textures value (-1 not yet
    // known, 0 none, 1 some).
    int32_t updateDynamicTextures(GglRenderTraversal& traversal);

    // Whether the node keeps an interface of its own, so that a world may declare fields in it.
    bool declaresFields() const { return interface_ != nullptr; }
    bool takesFieldDeclarations() const override { return declaresFields(); }
    void buildDeclaredFields(GvParser&) override { rebuildUserFields(); }
    // The first declared entry of the interface; the field count for a class without declarations.
    int32_t firstUserField() const { return interface_ != nullptr ? firstUserField_ : interfaceCount(); }
    // The parameter location bound for interface entry index; -1 when unbound.
    int32_t parameterLocation(int32_t index) const;
    int32_t dynamicTextureState() const { return dynamicTextures_; }

    // GShaderParameterSemantic.
    const wchar_t* getSemantic(const wchar_t* name) const override;
    bool hasField(const wchar_t* name) const override;

    // GvNode.
    // Unload: the compiled objects go, then the nodes of the fields hear of it.
    int32_t doAction(GTraversal& traversal) override;
    // Load-inlines: keeps the base URL and visits the fields; whether the node is compiled.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    // Loads the source while the traversal's load level allows it.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    GvField* getField(int32_t index) const override;
    GvFieldTable* getInterfaceTable() const override;
    bool readBody(GvTextParser& parser) override;
    GvNode* newInstance() const override;
    int32_t fieldChanged(GvField* field) override;
    void deviceLost(GRenderState* renderState) override;

    GvMFStringWithFileLocation url;
    GvSFBool mustEvaluate;
    // Fields only of the classes that register them.
    GvMFString paramName;
    GvMFString paramType;

protected:
    GvShaderNode();

    // For a class with declared fields: the class table's entries become this node's interface, and the
    // declared ones follow them.
    void makeInterface(const GvFieldTable& classTable);
    // The fields of the one-stage nodes: url, mustEvaluate, paramName, paramType and metadata.
    void registerStageFields(GvFieldTableBuilder& table);
    // makeInterface for the one-stage nodes, whose interface gives mustEvaluate as a plain field.
    void makeStageInterface(const GvFieldTable& classTable);
    // The node's own interface when it has one, else the class table given.
    GvFieldTable* interfaceOr(GvFieldTable* classTable) const;
    bool hasInterface() const { return interface_ != nullptr; }
    // The declared field of interface entry index; null below firstUserField.
    GvField* userField(int32_t index) const;
    int32_t interfaceCount() const;
    // The base URL that relative url entries resolve against (the first traversal's).
    const GBaseUrl& sourceBase() const { return sourceBase_; }
    void takeBaseUrl(GTraversal& traversal);
    // Visits the nodes of the node-valued fields (unload, path and default walks); -1 at the depth limit.
    int32_t traverseFieldNodes(GTraversal& traversal);

    // A GLSL shader object of the stage (Vertex or Fragment) compiled from text into held, which drops the
    // object it held; 1, or -1 when the render state has no GLSL or the compile failed.
    static int32_t compileGlsl(GglRenderTraversal& traversal, Stage stage, const wchar_t* text, const wchar_t* name,
                               GShader*& held);
    // compileGlsl over a local file read whole as UTF-8 text (the path names the object); a file that
    // cannot be read is reported.
    static int32_t compileGlslFile(GglRenderTraversal& traversal, Stage stage, const wchar_t* path, GShader*& held);
    // Holds made (a program or effect the render state compiled) in held, which drops what it held, and binds
    // the declared fields to it; 1, or -1 without made.
    int32_t holdCompiled(GglRenderTraversal& traversal, GShader* made, GShader*& held, bool effect);
    // The apply of a one-stage node on OpenGL: loads while not compiled (a result below 1 is answered at
    // once), then answers the load result OR stageBit while held is valid. A held object that went (the
    // device was reset) starts the load again on the next apply; -1 on other render states.
    int32_t applyGlslStage(GglRenderTraversal& traversal, GShader*& held, int32_t stageBit);

    // Subclass state: linked (composed shaders) or compiled for OpenGL (shader parts).
    bool ready = false;
    // The reference that loads url entries.
    GFileRef source;

private:
    // Starts the file of the current entry; the reference's new state.
    int32_t requestEntry(GglRenderTraversal& traversal, GvBrowserServices* browser, const wchar_t* entry);
    bool setNodeParameter(GglRenderTraversal& traversal, GShaderParameters& parameters, int32_t location,
                          GvNode* node);
    // Each light node of the field sets itself into the parameter as the light of its index.
    static void setLightParameters(GglRenderTraversal& traversal, GShaderParameters& parameters, int32_t location,
                                   GvMFNode& lights);

    std::unique_ptr<GvFieldTable> interface_;
    // Index-aligned with the interface; null below firstUserField_.
    std::vector<std::unique_ptr<GvField>> userFields_;
    // One parameter location per interface entry.
    std::vector<int32_t> locations_;
    int32_t firstUserField_ = 0;
    int32_t dynamicTextures_ = -1;
    int32_t loadState_ = kStateNone;
    int32_t urlIndex_ = 0;
    bool retry_ = false;
    bool loadFailed_ = false;
    GBaseUrl sourceBase_;
};
