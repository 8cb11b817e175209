#pragma once

// The MultiTexture node: its textures go on consecutive texture units, and each unit combines its texture
// with the result of the units before it as the unit's mode word says ("MODULATE", "ADD",
// "DIFFUSE_TEXTURE_MODULATE2X", "MODULATE,ADD" for colour and alpha apart ...). The words are parsed into
// one stage record per unit when the modes or textures change.

#include <cstdint>
#include <vector>

#include "nodes/texturing/GvTexture.h"
#include "traversal/GTextureStageRecord.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GReporter;
class GRenderState;
class GglRenderTraversal;

class GvMultiTexture : public GvTexture {
    RT_DECLARE_TYPE(GvMultiTexture);
    GV_DECLARE_FIELD_TABLE();

    // Texture flag of apply: the textures took several units.
    static constexpr int32_t kResultTakesUnits = 0x40;
    static constexpr int32_t kResultMaterialColor = 0x08;
    static constexpr int32_t kResultMaterialAlpha = 0x10;
    static constexpr int32_t kResultNoSpecular = 0x200;

    GvMultiTexture();

    // Loads every unit's texture that is not loaded yet.
    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    // Textures, texture transforms and bump transforms go to their lists; metadata to the base.
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;

    // Appends the role word and the texture (the importers' roles: "DIFFUSE", "BUMP" ...); 0.
    int32_t addTextureForRole(const wchar_t* role, GvNode* textureNode);

    // Unit i's record from its mode, source and function words; textureEntry: the unit has a texture
    // (argument 1 is the texture, else the texture factor). Warnings go to reporter.
    static void parseStageMode(GTextureStageRecord& record, const wchar_t* mode, const wchar_t* source,
                               const wchar_t* function, bool textureEntry, GReporter* reporter);

    // The records of the last parsing application, one per unit.
    const std::vector<GTextureStageRecord>& stageRecords() const { return stages_; }

    GvSFBool materialColor;
    GvSFBool materialAlpha;
    GvSFBool materialSpecular;
    GvSFBool transparent;
    GvSFBool nomipmap;
    GvMFString mode;
    GvMFString source;
    GvMFString function;
    GvMFString type;
    GvMFNode texture;
    GvMFNode textureTransform;
    GvMFNode bumpTransform;
    GvMFInt32 textureOp;
    GvSFColor color;
    GvSFFloat alpha;

private:
    // Unit i's texture, when it is a texture this node can put on one unit.
    GvTexture* unitTexture(int32_t i) const;
    // The unit loop of several units; answers the loop's texture flags.
    int32_t applyUnits(GglRenderTraversal& traversal, GRenderState& state, int32_t units);
    // Only entry 0, with the environment from mode word 0.
    int32_t applySingleTexture(GglRenderTraversal& traversal, GRenderState& state);

    std::vector<GTextureStageRecord> stages_;
    bool modesChanged_ = true;
    // Set while a unit holds a composite texture (-1: not looked yet).
    int32_t compositeUpdate_ = -1;
    bool loadedNow_ = false;
    // Set while the node applies, so that a texture list holding the node again cannot recurse.
    bool applying_ = false;
};
