/*
 * Loads shader source from a list of urls, keeps the fields an instance declares for itself and
 * hands their values to the compiled shader as parameters. Reading a body fills interface_, from
 * which rebuildUserFields() makes userFields_; locations_ uses the same index, so the three must
 * change together. applyGlslStage() and doRender() drive loadSource(), a state machine that tries
 * entry after entry until a subclass's compileFromText() or compileFromFile() succeeds.
 * bindParameters() then looks up the locations, which setParameterValues() needs for writing. A
 * new url, a lost device or doAction() releases the shaders, and the source is loaded again.
 */
#include "nodes/shaders/GvShaderNode.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

#include "base/Matrix.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GRenderState.h"
#include "traversal/GvLightSource.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvParser.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

RT_DEFINE_ABSTRACT_TYPE(GvShaderNode, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvShaderNode)

namespace {

// Ties the start of a url entry to the language of the text behind it. The length must match the
// text without its terminator, because it serves both as the number of characters compared and as
// the offset of the source: 5 for "hlsl:".
struct InlinePrefix {
    const wchar_t* text;
    size_t length;
    int32_t language;
};

// Tried in this order against the start of an entry.
constexpr InlinePrefix kShaderPrefixes[] = {
    {L"hlsl:", 5, GvShaderNode::kLanguageHlsl},   {L"glsl:", 5, GvShaderNode::kLanguageGlsl},
    {L"cg:", 3, GvShaderNode::kLanguageCg},       {L"fx:", 3, GvShaderNode::kLanguageEffect},
    {L"vs:", 3, GvShaderNode::kLanguageVertexAssembly}, {L"ps:", 3, GvShaderNode::kLanguagePixelAssembly},
    {L"mdl:", 4, GvShaderNode::kLanguageMaterial},
};

// File states of the reference that the load machine tells apart.
constexpr int32_t kShaderNothingToLoad = 1;
// In loadSource() states 2 and 4 move on to the next entry, 6 ends the whole list, 7, 8 and 10
// wait and 9 compiles. State 1 has no case of its own and answers 0 by the default.
constexpr int32_t kShaderUrlFailed = 2;
constexpr int32_t kShaderUnreadable = 4;
constexpr int32_t kShaderCancelled = 6;
constexpr int32_t kShaderQueued = 7;
constexpr int32_t kShaderRequested = 8;
constexpr int32_t kShaderFileReady = 9;
constexpr int32_t kShaderReading = 10;

// Gives the address of the first element, or null for an empty field, where index 0 would lie
// outside the storage. The element type is taken from storage() itself, so one template serves the
// different field classes.
template <class Field>
const auto* elementsOf(const GvField& field)
{
    return static_cast<const decltype(&static_cast<const Field&>(field).storage()[0])>(
        static_cast<const Field&>(field).getCount() > 0 ? &static_cast<const Field&>(field).storage()[0] : nullptr);
}

}  // namespace

GvShaderNode::GvShaderNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"mustEvaluate", mustEvaluate, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
    // Only the classes that register them give these two a container of their own.
    paramName.setContainer(this);
    paramType.setContainer(this);
}

GvShaderNode::~GvShaderNode()
{
    // The declared fields' connections may point back at this node; drop them before the fields go.
    for (auto& field : userFields_)
        if (field != nullptr)
            field->removeAllConnections();
}

// The comparison is exact, so a capital letter or a leading space makes the entry an ordinary url.
// On a match source points into entry and lives no longer than it: "ps:abc" yields "abc". Without
// a match it is not written.
int32_t GvShaderNode::inlineLanguage(const wchar_t* entry, const wchar_t** source)
{
    if (entry == nullptr)
        return kLanguageUnknown;
    for (const InlinePrefix& prefix : kShaderPrefixes) {
        if (std::wcsncmp(entry, prefix.text, prefix.length) == 0) {
            if (source != nullptr)
                *source = entry + prefix.length;
            return prefix.language;
        }
    }
    return kLanguageUnknown;
}

// Two types depend on the stage: 7 becomes pixel HLSL for a Fragment stage and vertex HLSL for any
// other, and 119 is accepted for a packaged shader only. The remaining cases ignore the stage.
int32_t GvShaderNode::languageOfFileType(int32_t fileType, Stage stage)
{
    switch (fileType) {
    case 93: return kLanguagePixelObject;
    case 94: return kLanguagePixelAssembly;
    case 95: return kLanguagePixelHlsl;
    case 96: return kLanguageVertexObject;
    case 97: return kLanguageVertexAssembly;
    case 98: return kLanguageVertexHlsl;
    case 7: return stage == Stage::Fragment ? kLanguagePixelHlsl : kLanguageVertexHlsl;
    case 100: return kLanguageCg;
    case 101: return kLanguageGlsl;
    case 102: return kLanguageEffect;
    case 119: return stage == Stage::Packaged ? kLanguageMaterial : kLanguageUnknown;
    default: return kLanguageUnknown;
    }
}

// Interface.

void GvShaderNode::makeInterface(const GvFieldTable& classTable)
{
    // The entries are copied so that this instance can append declarations without changing the
    // table of its class. The class entries get empty slots in userFields_ to keep one index valid
    // for both: with 5 class entries the first declared field is number 5 in either.
    interface_ = std::make_unique<GvFieldTable>();
    for (int32_t i = 0; i < classTable.getNumFields(); ++i) {
        auto entry = std::make_unique<GvFieldEntry>();
        entry->copyFrom(*classTable.getEntry(i));
        interface_->appendEntry(std::move(entry));
    }
    firstUserField_ = classTable.getNumFields();
    userFields_.clear();
    userFields_.resize(static_cast<size_t>(firstUserField_));
}

void GvShaderNode::registerStageFields(GvFieldTableBuilder& table)
{
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"mustEvaluate", mustEvaluate, GvFieldEntry::kExposedField);
    table.addField(L"paramName", paramName, GvFieldEntry::kExposedField);
    table.addField(L"paramType", paramType, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvShaderNode::makeStageInterface(const GvFieldTable& classTable)
{
    makeInterface(classTable);
    // Only the instance's copy is altered; in the class table mustEvaluate remains the exposed
    // field that registerStageFields() made it.
    const int32_t index = interface_->indexOf(L"mustEvaluate");
    if (GvFieldEntry* entry = interface_->getEntry(index))
        entry->kind = GvFieldEntry::kField;
}

GvFieldTable* GvShaderNode::interfaceOr(GvFieldTable* classTable) const
{
    // Until makeInterface() has run, the class table answers instead. The pointer is borrowed in
    // both cases.
    return interface_ != nullptr ? interface_.get() : classTable;
}

GvFieldTable* GvShaderNode::getInterfaceTable() const
{
    return getFieldTable();
}

int32_t GvShaderNode::interfaceCount() const
{
    const GvFieldTable* table = getFieldTable();
    return table != nullptr ? table->getNumFields() : 0;
}

GvField* GvShaderNode::userField(int32_t index) const
{
    // Class fields, whose slots are empty, and indexes out of range give the same null, so callers
    // need a single test.
    if (index < firstUserField_ || index >= static_cast<int32_t>(userFields_.size()))
        return nullptr;
    return userFields_[static_cast<size_t>(index)].get();
}

GvField* GvShaderNode::getField(int32_t index) const
{
    // Class fields are members and are found by the base class; only declared ones live in
    // userFields_.
    if (interface_ == nullptr || index < firstUserField_)
        return GvAttribute::getField(index);
    return userField(index);
}

void GvShaderNode::rebuildUserFields()
{
    if (interface_ == nullptr)
        return;
    // Connections are cut before makeInstanceFields() refills the list, so that none is left
    // pointing at a field that goes away.
    for (auto& field : userFields_)
        if (field != nullptr)
            field->removeAllConnections();
    interface_->makeInstanceFields(firstUserField_, this, userFields_);
    const int32_t count = interface_->getNumFields();
    // With -1 everywhere setParameterValues() writes nothing until bindParameters() has looked the
    // names up again. The -1 in dynamicTextures_ means unknown and forces a fresh scan.
    locations_.assign(static_cast<size_t>(count), -1);
    dynamicTextures_ = -1;
}

bool GvShaderNode::readBody(GvTextParser& parser)
{
    if (interface_ == nullptr)
        return GvAttribute::readBody(parser);
    const bool read = GvFieldTable::readBodyWithDeclarations(parser, this);
    // Done even when reading failed, because interface_ may already have taken some declarations
    // and the fields must match it.
    rebuildUserFields();
    if (!read) {
        reportSyntaxError(&parser, 4, L"Bad interface specification for Shader %s", getName().text());
        return false;
    }
    return true;
}

GvNode* GvShaderNode::newInstance() const
{
    // The new node's constructor has to make its interface with the class entries; without one the
    // copy is returned with no declared fields. Values of class fields such as url are not copied
    // here.
    auto* copy = static_cast<GvShaderNode*>(getType().createInstance());
    if (copy == nullptr || interface_ == nullptr || copy->interface_ == nullptr)
        return copy;
    for (int32_t i = firstUserField_; i < interface_->getNumFields(); ++i) {
        auto entry = std::make_unique<GvFieldEntry>();
        entry->copyFrom(*interface_->getEntry(i));
        // The copy starts from the value the declaration holds now.
        if (const GvField* field = userField(i)) {
            entry->defaultValue.reset(GvFieldTable::newField(*entry));
            if (entry->defaultValue != nullptr)
                entry->defaultValue->copyFrom(*field);
        }
        // Appending in the original order gives each declaration the same index in both nodes.
        copy->interface_->appendEntry(std::move(entry));
    }
    copy->rebuildUserFields();
    return copy;
}

const wchar_t* GvShaderNode::getSemantic(const wchar_t* name) const
{
    if (name == nullptr)
        return nullptr;
    // The two lists run in parallel and the first match wins. With the names a, b and the single
    // type T, asking for a gives T and asking for b gives null.
    for (int32_t i = 0; i < paramName.getCount(); ++i) {
        if (std::wcscmp(paramName[i].text(), name) == 0)
            return i < paramType.getCount() ? paramType[i].text() : nullptr;
    }
    return nullptr;
}

bool GvShaderNode::hasField(const wchar_t* name) const
{
    if (interface_ == nullptr || name == nullptr)
        return false;
    // A class field such as url is found below firstUserField() and therefore answers false.
    const int32_t index = interface_->indexOf(name);
    return index >= firstUserField();
}

int32_t GvShaderNode::parameterLocation(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(locations_.size()) ? locations_[static_cast<size_t>(index)]
                                                                          : -1;
}

// Loading.

void GvShaderNode::takeBaseUrl(GTraversal& traversal)
{
    // The first base met is kept, so relative urls go on resolving against the same place even if
    // a later traversal arrives with another one.
    if (sourceBase_.isSet())
        return;
    if (const GBaseUrl* base = traversal.currentBaseUrl())
        sourceBase_ = *base;
}

// Leaves the compiled shaders and loadFailed_ alone; callers release the shaders themselves, and
// only a change of url clears the failure.
void GvShaderNode::restartLoad()
{
    source.release();
    urlIndex_ = 0;
    loadState_ = kStateNone;
}

int32_t GvShaderNode::requestEntry(GglRenderTraversal& traversal, GvBrowserServices* browser, const wchar_t* entry)
{
    // The answer is the next state for loadSource(). A background load needs both a manager and a
    // traversal that allows it.
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    if (manager != nullptr && traversal.hasResourceManager) {
        int64_t stamp = 0;
        const GString referrer = traversal.currentWorldUrl(&stamp);
        const int32_t state = source.openAsync(sourceBase_, entry, referrer.text(), L"Shader", traversal.loadFlags,
                                               urlIndex_, traversal.getReporter(), browser->getWorldFile(), nullptr,
                                               manager, stamp);
        // Only a file without a state of its own still has to be queued. Any other state, a
        // failure included, goes straight back to the state machine.
        if (state != kStateNone || source.file() == nullptr)
            return state;
        return manager->requestLoad(source, 1.0f);
    }
    // Without a background loader the file is read at once.
    source.release();
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    const int32_t state = source.open(sourceBase_.effectiveBase().text(), entry, referrer.text(), L"Shader",
                                      traversal.loadFlags, urlIndex_, traversal.getReporter(),
                                      browser != nullptr ? browser->getWorldFile() : nullptr, stamp);
    // No state after a direct read counts as a failure; otherwise loadSource() would stay on this
    // entry and ask for it again at each call.
    return state == kStateNone ? kShaderUrlFailed : state;
}

// Answers -1 once the list is given up, 0 while there is nothing to use, 1 if the shader was
// compiled earlier and kCompiledNow if this call compiled it. Several steps can run in one call,
// so a bad entry does not cost a frame.
int32_t GvShaderNode::loadSource(GglRenderTraversal& traversal)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GReporter* reporter = traversal.getReporter();
    // With 2 urls the loop below ends after 17 passes at the latest, steps 0 to 4 * 2 + 8 = 16.
    const int32_t count = url.getCount();
    // Each pass settles one step; the bound keeps a loader that answers unexpectedly from spinning.
    for (int32_t step = 0; step <= 4 * count + 8; ++step) {
        // While a file is held its own state leads. Given up and compiled are states of the node
        // and must not be overwritten by it.
        if (loadState_ != kStateGivenUp && loadState_ != kStateCompiled && source.file() != nullptr)
            loadState_ = source.getLoadState();
        switch (loadState_) {
        case kStateNone: {
            // An empty list answers 0 rather than -1 and gives no warning. The state stays there
            // until restartLoad(), so later calls do nothing.
            if (count == 0) {
                source.release();
                loadState_ = kShaderNothingToLoad;
                loadFailed_ = true;
                return 0;
            }
            takeBaseUrl(traversal);
            if (urlIndex_ >= count)
                urlIndex_ = 0;
            const wchar_t* entry = url[urlIndex_].text();
            const wchar_t* text = nullptr;
            // Inline text is compiled within this call. The length leaves out the prefix, so
            // "glsl:abcd" passes 4 characters, and a failed compile is treated like an entry that
            // would not load.
            if (const int32_t language = inlineLanguage(entry, &text)) {
                const auto length = static_cast<int32_t>(std::wcslen(text));
                if (compileFromText(traversal, language, text, length, browser, L"") > 0) {
                    source.release();
                    loadState_ = kStateCompiled;
                    return kCompiledNow;
                }
                loadState_ = kShaderUrlFailed;
                continue;
            }
            loadState_ = requestEntry(traversal, browser, entry);
            // Nothing was started, so urlIndex_ stays and the next call asks for the same entry.
            if (loadState_ == kStateNone)
                return 0;
            continue;
        }
        case kShaderUrlFailed:
        case kShaderUnreadable:
            source.release();
            if (urlIndex_ + 1 < count) {
                ++urlIndex_;
                loadState_ = kStateNone;
                continue;
            }
            // Allows one more round through the list, and is cleared first so that the second
            // round can end. With entries A and B the order is A, B, A, B and then the list is
            // given up.
            if (retry_) {
                retry_ = false;
                urlIndex_ = 0;
                loadState_ = kStateNone;
                continue;
            }
            // This state makes later calls return at once, so the warning appears once and not on
            // each frame.
            loadState_ = kStateGivenUp;
            reportWarning(reporter, L"Shader %s: Can't load any URL in %s", getName().text(),
                          url.getLocation().text());
            loadFailed_ = true;
            return -1;
        case kStateGivenUp:
            return -1;
        // A cancelled load also drops the entries not yet tried, without a warning. This call
        // answers 0, the following ones -1.
        case kShaderCancelled:
            source.release();
            loadState_ = kStateGivenUp;
            loadFailed_ = true;
            return 0;
        // The wait is counted at each call, so one traversal counts this node as often as it asks
        // for the source.
        case kShaderQueued:
        case kShaderRequested:
        case kShaderReading:
            ++traversal.pendingLoads;
            return 0;
        case kShaderFileReady: {
            // The file stays ready and is compiled by a later call that has a browser.
            if (browser == nullptr)
                return 0;
            browser->countLoadFinished();
            releaseShaders();
            GString localName;
            if (GFile* file = source.file()) {
                // Both names belong to the file, so they are read under its lock, and localName
                // keeps the chosen one for use after the unlock.
                file->lock();
                // The readable local copy; a file of the local disk has no copy of its own.
                localName = file->contentName.isEmpty() ? file->localPath : file->contentName;
                file->unlock();
            }
            const int32_t result = compileFromFile(traversal, localName.text(), source.getFileType(), browser);
            // Released after success and failure alike. A file still held would put its own state
            // over loadState_ at the top of the next pass, and the failed compile would be
            // forgotten.
            source.release();
            if (result > 0) {
                loadState_ = kStateCompiled;
                return kCompiledNow;
            }
            loadState_ = kShaderUnreadable;
            continue;
        }
        case kStateCompiled:
            return 1;
        default:
            return 0;
        }
    }
    return 0;
}

// Operations of the subclasses; the base compiles and applies nothing.

void GvShaderNode::releaseShaders() {}

int32_t GvShaderNode::apply(GglRenderTraversal&)
{
    return 0;
}

// The answer of apply() is dropped; whether it worked shows only in the shader returned.
GShader* GvShaderNode::applyEffect(GglRenderTraversal& traversal)
{
    apply(traversal);
    return effectShader();
}

bool GvShaderNode::acceptsRenderState(GRenderState&) const
{
    return true;
}

int32_t GvShaderNode::applyInAppearance(GglRenderTraversal& traversal, GvMFNode&, int32_t,
                                        std::unique_ptr<GvAppearanceShaderState>&, const wchar_t*)
{
    return apply(traversal);
}

// A null state answers false, which lets compileGlsl() and applyGlslStage() use this as their null
// test too.
bool GvShaderNode::runsGlsl(GRenderState* state)
{
    return state != nullptr && state->runsShaderLanguage(L"GLSL");
}

bool GvShaderNode::runsHlsl(GRenderState* state)
{
    return state != nullptr && state->runsShaderLanguage(L"HLSL");
}

bool GvShaderNode::appendSourceKey(GString& text) const
{
    // The first entry alone is used, with its prefix if it has one. An empty list leaves text as
    // it was.
    if (url.getCount() == 0)
        return false;
    text.appendString(url[0]);
    return true;
}

int32_t GvShaderNode::compileFromText(GglRenderTraversal&, int32_t, const wchar_t*, int32_t, GvBrowserServices*,
                                      const wchar_t*)
{
    // A class that does not compile text answers with a failure, which sends loadSource() to the
    // next entry.
    return -1;
}

int32_t GvShaderNode::compileFromFile(GglRenderTraversal&, const wchar_t*, int32_t, GvBrowserServices*)
{
    return -1;
}

int32_t GvShaderNode::compileGlsl(GglRenderTraversal& traversal, Stage stage, const wchar_t* text,
                                  const wchar_t* name, GShader*& held)
{
    // Released before anything can fail, so a failed compile leaves held empty and not on the
    // previous shader.
    refRelease(held);
    GRenderState* state = traversal.renderState;
    if (!runsGlsl(state) || text == nullptr)
        return -1;
    // Any stage other than Fragment is compiled as a vertex shader.
    GReporter* reporter = traversal.getReporter();
    GShader* made = stage == Stage::Fragment ? state->createFragmentShader(text, name, reporter)
                                             : state->createVertexShader(text, name, reporter);
    if (made == nullptr || made->hasFailed() || !made->isValid())
        return -1;
    refAssign(held, made);
    return 1;
}

int32_t GvShaderNode::compileGlslFile(GglRenderTraversal& traversal, Stage stage, const wchar_t* path,
                                      GShader*& held)
{
    refRelease(held);
    std::unique_ptr<uint8_t[]> bytes;
    int64_t count = 0;
    const HRESULT read = readWholeFile(path, bytes, count);
    // A read failure is reported here with its code, because compileGlsl() only ever sees text.
    // The path goes on to it as the shader's name.
    if (FAILED(read)) {
        reportError(traversal.getReporter(), L"Failed to read shader : '%s' (0x%X) ", path != nullptr ? path : L"",
                    static_cast<uint32_t>(read));
        return -1;
    }
    const GString text = stringFromUtf8(reinterpret_cast<const char*>(bytes.get()));
    // The converted text is a copy of its own, so the raw bytes need not stay in memory during the
    // compile.
    bytes.reset();
    return compileGlsl(traversal, stage, text.text(), path, held);
}

int32_t GvShaderNode::applyGlslStage(GglRenderTraversal& traversal, GShader*& held, int32_t stageBit)
{
    GRenderState* state = traversal.renderState;
    if (!runsGlsl(state))
        return -1;
    // Stays 0 for a shader compiled earlier, and the answer is then the stage bit alone. If this
    // call compiled it, the kCompiledNow bits are added.
    int32_t loaded = 0;
    if (!isCompiled()) {
        loaded = loadSource(traversal);
        if (loaded < 1)
            return loaded;
    }
    if (refIsValid(held))
        return loaded | stageBit;
    // The node counts as compiled but its shader is no longer valid. Everything is dropped and
    // this call answers 0; the next one loads again.
    releaseShaders();
    restartLoad();
    return 0;
}

int32_t GvShaderNode::holdCompiled(GglRenderTraversal& traversal, GShader* made, GShader*& held, bool effect)
{
    // The parameters are fetched before held is touched, so a shader without them is refused and
    // held keeps what it had. The render state must not be null when made is given.
    GShaderParameters* parameters = made != nullptr ? traversal.renderState->programParameters(made) : nullptr;
    if (parameters == nullptr)
        return -1;
    refAssign(held, made);
    bindParameters(traversal, *parameters, effect);
    return 1;
}

// Parameters.

int32_t GvShaderNode::bindParameters(GTraversal& traversal, GShaderParameters& parameters, bool effect)
{
    const int32_t count = interfaceCount();
    // Sized for the whole interface, class entries included, so that locations_[i] belongs to
    // entry i. The class entries keep -1.
    locations_.assign(static_cast<size_t>(count), -1);
    GReporter* reporter = traversal.getReporter();
    for (int32_t i = firstUserField(); i < count; ++i) {
        const GvFieldEntry& entry = *getFieldTable()->getEntry(i);
        int32_t location = -1;
        bool found = false;
        if (userField(i) != nullptr) {
            // An effect is first asked by its own lookup and falls back to the general one; other
            // shaders use the general one only.
            if (effect)
                found = parameters.getParameterLocation(entry.name.text(), location);
            GShaderParameterDescription description;
            if (!found)
                found = parameters.findParameter(entry.name.text(), location, description);
        }
        // A name that is not found is no failure, since shader compilers drop parameters the
        // program does not use. The location is put back to -1 in case a lookup wrote to it, and
        // setParameterValues() then skips the field.
        if (!found) {
            location = -1;
            if (reporter != nullptr && reporter->isVerbose())
                reportWarning(reporter, L"Shader %s: parameter field '%s' not found in shader : %s (%s) in %s\n",
                              getName().text(), entry.name.text(), source.getUrl().text(),
                              source.getTypeName().text(), url.getLocation().text());
        }
        locations_[static_cast<size_t>(i)] = location;
    }
    return 1;
}

bool GvShaderNode::setNodeParameter(GglRenderTraversal& traversal, GShaderParameters& parameters,
                                    int32_t location, GvNode* node)
{
    if (node == nullptr)
        return false;
    node = node->getEffectiveNode(false);
    if (auto* held = rtCast<GvTexture>(node)) {
        // The texture that resolve() gives may differ from the one held, so loading, the type test
        // and binding all use the resolved one.
        GvTexture* texture = held->resolve(traversal);
        GRenderState* state = traversal.renderState;
        if (texture == nullptr || state == nullptr)
            return false;
        if (!texture->isApplied())
            texture->load(traversal);
        // Makes the next updateDynamicTextures() scan the fields, so that the sub-scene is drawn
        // again before it is sampled.
        if (rtCast<GvCompositeTexture3D>(texture) != nullptr)
            dynamicTextures_ = 1;
        const bool bound = texture->handle.isValid() && parameters.setTexture(*state, location, texture->handle);
        // Unit 0 is selected again whether or not the texture was bound, so later texture calls do
        // not depend on the unit used here.
        state->setTextureUnit(0);
        return bound;
    }
    Matrix matrix;
    if (rtCast<GvTransform>(node) != nullptr || rtCast<GvMatrixTransform>(node) != nullptr) {
        if (!node->getMatrix(matrix))
            return false;
        return parameters.setMatrix(location, matrix);
    }
    if (auto* transform = rtCast<GvTextureTransformNode>(node)) {
        const Matrix* textureMatrix = transform->getTextureMatrix();
        return textureMatrix != nullptr && parameters.setMatrix(location, *textureMatrix);
    }
    return false;
}

void GvShaderNode::setLightParameters(GglRenderTraversal& traversal, GShaderParameters& parameters, int32_t location,
                                      GvMFNode& lights)
{
    // The lights get their target through the traversal instead of arguments. Both members must be
    // set before the loop and cleared after it, or a later light would find parameters that may be
    // gone.
    traversal.lightParameters = &parameters;
    traversal.lightParameterLocation = location;
    for (int32_t i = 0; i < lights.getCount(); ++i) {
        GvNode* held = lights.get1Value(i);
        // The index is the place in the list, not a count of lights: with another node between two
        // lights, indexes 0 and 2 are written and 1 is left out.
        if (auto* light = dynamic_cast<GvLightSource*>(held != nullptr ? held->getEffectiveNode(false) : nullptr))
            light->setIntoShader(traversal, i);
    }
    traversal.lightParameters = nullptr;
    traversal.lightParameterLocation = -1;
}

bool GvShaderNode::setParameterValue(GglRenderTraversal& traversal, GShaderParameters& parameters, int32_t location,
                                     GvField& field)
{
    namespace T = GvFieldTypeId;
    // The field's type picks the setter, and the static casts rely on the type id being right.
    // Types without a case, strings for example, answer false and leave the parameter unchanged.
    switch (field.getTypeId()) {
    case T::SFBool: return parameters.setInt(location, static_cast<GvSFBool&>(field).getValue());
    case T::SFInt32: return parameters.setInt(location, static_cast<GvSFInt32&>(field).getValue());
    case T::SFFloat: return parameters.setFloat(location, static_cast<GvSFFloat&>(field).getValue());
    case T::SFTime: return parameters.setFloat(location, static_cast<float>(static_cast<GvSFTime&>(field).getValue()));
    case T::SFDouble:
        return parameters.setFloat(location, static_cast<float>(static_cast<GvSFDouble&>(field).getValue()));
    case T::SFColor: return parameters.setVector3(location, static_cast<GvSFColor&>(field).getValue());
    case T::SFVec3f: return parameters.setVector3(location, static_cast<GvSFVec3f&>(field).getValue());
    case T::SFVec2f: return parameters.setVector2(location, static_cast<GvSFVec2f&>(field).getValue());
    case T::SFRotation: {
        // Axis and angle travel as one vector with the angle in the fourth component: a quarter
        // turn about y becomes 0, 1, 0, 1.57.
        const Rotation& value = static_cast<GvSFRotation&>(field).getValue();
        const float components[4] = {value.x, value.y, value.z, value.angle};
        return parameters.setVector4Array(location, components, 1);
    }
    case T::SFVec4f: return parameters.setVector4Array(location, &static_cast<GvSFVec4f&>(field).getValue().x, 1);
    case T::SFColorRGBA:
        return parameters.setVector4Array(location, &static_cast<GvSFColorRGBA&>(field).getValue().x, 1);
    case T::MFFloat: {
        auto& values = static_cast<GvMFFloat&>(field);
        return parameters.setFloatArray(location, values.getValues(), values.getCount());
    }
    case T::MFInt32: {
        auto& values = static_cast<GvMFInt32&>(field);
        return parameters.setIntArray(location, elementsOf<GvMFInt32>(field), values.getCount());
    }
    case T::MFVec2f: {
        auto& values = static_cast<GvMFVec2f&>(field);
        // Arrays are passed as the address of the first component and the number of elements, not
        // of floats: three Vec2f give a count of 3 for 6 floats. This needs elements that lie
        // packed, with x first.
        return parameters.setVector2Array(location, &elementsOf<GvMFVec2f>(field)->x, values.getCount());
    }
    case T::MFVec3f: {
        auto& values = static_cast<GvMFVec3f&>(field);
        return parameters.setVector3Array(location, &elementsOf<GvMFVec3f>(field)->x, values.getCount());
    }
    case T::MFRotation: {
        auto& values = static_cast<GvMFRotation&>(field);
        return parameters.setVector4Array(location, &elementsOf<GvMFRotation>(field)->x, values.getCount());
    }
    case T::MFVec4f: {
        auto& values = static_cast<GvMFVec4f&>(field);
        return parameters.setVector4Array(location, &elementsOf<GvMFVec4f>(field)->x, values.getCount());
    }
    case T::MFColorRGBA: {
        auto& values = static_cast<GvMFColorRGBA&>(field);
        return parameters.setVector4Array(location, &elementsOf<GvMFColorRGBA>(field)->x, values.getCount());
    }
    case T::SFMatrix: return parameters.setMatrix(location, static_cast<GvSFMatrix&>(field).getValue());
    case T::SFNode: return setNodeParameter(traversal, parameters, location, static_cast<GvSFNode&>(field).getValue());
    case T::MFNode:
        // A list of nodes is taken as a list of lights, and the answer is true even if it holds
        // none.
        setLightParameters(traversal, parameters, location, static_cast<GvMFNode&>(field));
        return true;
    default: return false;
    }
}

void GvShaderNode::setParameterValues(GglRenderTraversal& traversal, GShaderParameters& parameters)
{
    // The shorter list bounds the loop, as the two are filled by different methods. Results are
    // not checked, so one parameter that cannot be set does not hold up the others.
    const auto count = static_cast<int32_t>(std::min(userFields_.size(), locations_.size()));
    for (int32_t i = firstUserField(); i < count; ++i) {
        const int32_t location = locations_[static_cast<size_t>(i)];
        if (GvField* field = userField(i); field != nullptr && location != -1)
            setParameterValue(traversal, parameters, location, *field);
    }
}

void GvShaderNode::setTexturesInto(GglRenderTraversal& traversal, GShaderParameters& other)
{
    const auto count = static_cast<int32_t>(std::min(userFields_.size(), locations_.size()));
    for (int32_t i = firstUserField(); i < count; ++i) {
        GvField* field = userField(i);
        // A field with a location was found in this node's own program and is written there by
        // setParameterValues(). Only textures without a place of their own go to the other
        // program.
        if (field == nullptr || locations_[static_cast<size_t>(i)] != -1 ||
            field->getTypeId() != GvFieldTypeId::SFNode)
            continue;
        GvNode* node = static_cast<GvSFNode*>(field)->getValue();
        if (rtCast<GvTexture>(node != nullptr ? node->getEffectiveNode(false) : nullptr) == nullptr)
            continue;
        int32_t location = -1;
        GShaderParameterDescription description;
        // The name alone is not enough: a number or matrix that happens to share it must not
        // receive a texture.
        if (other.findParameter(getFieldTable()->getEntry(i)->name.text(), location, description) &&
            description.kind == GShaderParameterDescription::kSampler)
            setNodeParameter(traversal, other, location, node);
    }
}

int32_t GvShaderNode::updateDynamicTextures(GglRenderTraversal& traversal)
{
    // The value 0 means no composite texture, 1 at least one and -1 not known yet. Only 0 skips
    // the scan, so a shader without such textures pays for it once, until a node field changes or
    // the fields are rebuilt.
    if (dynamicTextures_ == 0)
        return 0;
    dynamicTextures_ = 0;
    for (int32_t i = firstUserField(); i < static_cast<int32_t>(userFields_.size()); ++i) {
        GvField* field = userField(i);
        if (field == nullptr || field->getTypeId() != GvFieldTypeId::SFNode)
            continue;
        GvNode* node = static_cast<GvSFNode*>(field)->getValue();
        auto* texture = rtCast<GvTexture>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
        if (texture == nullptr)
            continue;
        if (!texture->isApplied())
            texture->load(traversal);
        if (auto* composite = rtCast<GvCompositeTexture3D>(texture)) {
            // This draws with the caller's traversal, so it has to happen before the caller binds
            // its shader.
            composite->renderSubScene(traversal);
            dynamicTextures_ = 1;
        }
    }
    return dynamicTextures_;
}

// Node operations.

int32_t GvShaderNode::fieldChanged(GvField* field)
{
    setRedraw();
    // Only a new url needs a new compile, because field values are read afresh whenever parameters
    // are written. It also clears loadFailed_, giving the new list a fresh start.
    if (field == &url) {
        releaseShaders();
        restartLoad();
        loadFailed_ = false;
    } else if (field != nullptr && field->getTypeId() == GvFieldTypeId::SFNode) {
        dynamicTextures_ = -1;
    }
    return GvAttribute::fieldChanged(field);
}

void GvShaderNode::deviceLost(GRenderState* renderState)
{
    // The compiled objects belong to the device: the next apply compiles again.
    releaseShaders();
    // A load still under way or given up holds nothing of the device and keeps its state.
    if (loadState_ == kStateCompiled)
        restartLoad();
    GvAttribute::deviceLost(renderState);
}

int32_t GvShaderNode::traverseFieldNodes(GTraversal& traversal)
{
    if (!traversal.visitFieldValues)
        return 1;
    // The limit ends the walk where nodes refer back to each other through their fields; at that
    // depth nothing is visited.
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    const int32_t count = interfaceCount();
    // Goes through class and declared fields alike. A stop only ends the loops and does not
    // return, so popAttributes() still closes the level opened by ++depth.
    for (int32_t i = 0; i < count && traversal.stop == 0; ++i) {
        GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        // A walk may remove the visited element: the count is read again each time.
        for (int32_t j = 0; j < access->count(*field) && traversal.stop == 0; ++j)
            if (GvNode* child = access->node(*field, j))
                child->traverse(traversal);
    }
    traversal.popAttributes();
    return 1;
}

int32_t GvShaderNode::doAction(GTraversal& traversal)
{
    releaseShaders();
    // As after a lost device, a compiled node starts over from its url, while a load in progress
    // is not disturbed.
    if (loadState_ == kStateCompiled)
        restartLoad();
    return traverseFieldNodes(traversal);
}

int32_t GvShaderNode::doEvents(GTraversal& traversal)
{
    // The base is taken here as well, since events may reach the node before it is first rendered.
    takeBaseUrl(traversal);
    traverseFieldNodes(traversal);
    return isCompiled() ? 1 : 0;
}

int32_t GvShaderNode::doPath(GTraversal& traversal)
{
    return traverseFieldNodes(traversal);
}

int32_t GvShaderNode::doGeneric(GTraversal& traversal)
{
    return traverseFieldNodes(traversal);
}

int32_t GvShaderNode::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Only starts or continues loading and binds nothing; that is left to apply(). Below load
    // level 2 the source waits until apply() asks for it.
    if (render == nullptr || traversal.loadLevel[kLoadImageTextures] < 2 || isCompiled())
        return 0;
    return loadSource(*render);
}
