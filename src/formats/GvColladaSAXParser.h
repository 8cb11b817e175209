#pragma once

// The COLLADA 1.4 reader. The document is read whole, parsed with expat into ColladaElement objects (the
// asset block becomes metadata nodes at once), and when the root element ends the part of the element
// tree that the scene element reaches is built into nodes: transforms and groups for the hierarchy,
// appearances, materials and image textures for the effects, shapes with indexed geometry for the meshes.
// What it reads and builds is charged to the world's budget; past the limit the read stops and adds
// nothing. The caller sets reporter, scene and factories on the reader base (GvParser).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/GvExpatReader.h"
#include "vrml/GvNode.h"
#include "vrml/GvParser.h"

class ColladaElement;
class ColladaIndexDistributor;
class GvScene;
struct IStream;

namespace collada {
class Geometry;
class Input;
class InstanceMaterial;
class Unit;
}  // namespace collada

class GvColladaSAXParser : public GvParser, private GvXmlContentHandler {
public:
    GvColladaSAXParser();
    ~GvColladaSAXParser() override;

    // Messages name the format and the line of the element being read while the document is parsed.
    const wchar_t* formatName() const override { return L"COLLADA"; }
    int32_t messageLine() override;

    // Reads the document of stream (never a file by name) into target: 0, or -1 after a parse error, a
    // refused budget or name, or a nesting past the reader's limit; a read that fails adds nothing.
    int32_t parse(IStream* stream, GvScene* target);
    // The same over text in memory.
    int32_t parseText(std::string_view text, GvScene* target);

    // A Shape of appearance (may be null) and geometry, handed to parent.
    virtual void addShape(GvNode* parent, GvNode* appearance, GvNode* geometry);
    // Builds element, and what it reaches, into parent. A null element does nothing.
    virtual void buildScene(ColladaElement* element, GvNode* parent);

    // The element of that id, a leading '#' dropped; null when there is none.
    ColladaElement* findElement(std::string_view reference) const;
    // The element of that id when it has that code.
    ColladaElement* findElementOfType(std::string_view reference, int32_t code) const;

    // "1 2 3", "1,2,3": numbers separated by blanks and commas; a token that does not read repeats the
    // previous number (0 at first). False when the budget refuses the list's growth.
    bool parseFloatList(std::string_view text, std::vector<float>& list);
    bool parseIntList(std::string_view text, std::vector<int32_t>& list);

    // The node fields a primitive's inputs fill.
    struct GeometryFields;

private:
    struct Entry;

    // The content handler.
    void startDocument() override;
    void endDocument() override;
    void startElement(std::string_view localName, const GvXmlAttributes& attributes) override;
    void endElement() override;
    void characters(std::string_view text) override;
    void startCDATA() override;
    void endCDATA() override;

    int32_t run(GvXmlDocument& document, GvScene* target);
    ColladaElement* createElement(int32_t code, const GvXmlAttributes& attributes);
    void registerElement(int32_t code, std::string_view id, ColladaElement* element);
    void finishElement(Entry& entry, Entry* parent);
    void finishDocument();
    // The reads stop: the rest of the document is skipped and the read answers -1.
    void stop();
    // Charges bytes held until the read ends; false, and the read stops, when refused.
    bool charge(int64_t bytes);
    template <class T>
    bool reserveCharged(std::vector<T>& list, size_t n);
    // A new node of class T in held, charged to the budget; null, and the read stops, when refused.
    template <class T>
    T* makeNode(GvNodeHandle& held)
    {
        return static_cast<T*>(adoptNode(held, stopped_ ? nullptr : new (std::nothrow) T, sizeof(T)));
    }
    GvNode* adoptNode(GvNodeHandle& held, GvNode* node, size_t bytes);
    // Names node after the UTF-8 text; false, and the read stops, past the session's name bound.
    bool nameNode(GvNode& node, const std::string& name);
    // A metadata node of the type named after the element of that code; null, and the read stops, when refused.
    GvNodeHandle metadataNode(const wchar_t* typeName, int32_t code);

    // Scene building.
    bool enter(ColladaElement& element);
    void leave(ColladaElement& element);
    void addTo(GvNode* parent, GvNode* child);
    void buildChildren(ColladaElement& element, GvNode* parent);
    void buildInstance(ColladaElement& element, GvNode* parent);
    void bindMaterials(ColladaElement& instance);
    GvNodeHandle buildTransform(ColladaElement& element);
    GvNode* buildMaterial(ColladaElement& element);
    void buildEffect(ColladaElement& effect, GvNode* parent);
    GvNodeHandle buildTexture(ColladaElement* element, ColladaElement* sampler);
    GvNode* findMaterialAppearance(const collada::Geometry& primitive);
    GvNode* materialAppearance(ColladaElement* material);

    // Geometry conversion.
    void buildMesh(ColladaElement& mesh, GvNode* parent);
    void buildPrimitive(collada::Geometry& primitive, GvNode* parent);
    enum class SourceKind { kCoordinate, kNormal, kTextureCoordinate, kColor };
    // The node of a source of that kind, cached on the source.
    GvNode* buildSource(ColladaElement* source, SourceKind kind);
    void addFaceInput(GeometryFields& geometry, const collada::Input& input, ColladaIndexDistributor& distributor);
    void addLineInput(GeometryFields& geometry, const collada::Input& input, ColladaIndexDistributor& distributor);

    std::unordered_map<std::string_view, int32_t> codes_;
    std::vector<std::string_view> names_;
    std::vector<std::unique_ptr<ColladaElement>> elements_;
    std::unordered_map<std::string, ColladaElement*> idMap_;
    std::vector<Entry> stack_;
    int32_t upAxis_ = 1;
    collada::Unit* unit_ = nullptr;
    ColladaElement* materialBinding_ = nullptr;
    GvNode* boundAppearance_ = nullptr;
    std::unordered_map<std::string_view, const collada::InstanceMaterial*> boundSymbols_;
    int32_t walkDepth_ = 0;
    bool stopped_ = false;
    // An instance naming no element, and one that would hold itself, are each reported once per read.
    bool badReferenceReported_ = false;
    bool cycleReported_ = false;
    // What the element model holds of the budget (given back when the read ends), and what the nodes built
    // hold (kept with the scene, given back when the read fails).
    int64_t charged_ = 0;
    int64_t nodesCharged_ = 0;
    GvXmlDocument* document_ = nullptr;
    // What the root element's end built, added to the scene once the whole read succeeded.
    std::vector<GvNodeHandle> built_;
};
