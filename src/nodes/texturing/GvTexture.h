#pragma once

// The base of every texture node. A texture class loads (or makes) its device texture and puts it on the
// render state's current texture unit; the base makes no texture: its load only marks the node applied and
// its apply answers 0, so a shape with such a texture draws untextured.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GTraversal;

class GvTexture : public GvAttribute {
    RT_DECLARE_TYPE(GvTexture);
    GV_DECLARE_FIELD_TABLE();

    // Texture-node flags.
    static constexpr uint32_t kApplied = 0x01;
    static constexpr uint32_t kAlphaBlends = 0x02;
    static constexpr uint32_t kAlphaTested = 0x04;
    static constexpr uint32_t kGreyscale = 0x08;

    // Marks the node applied; answers 1 or more when a device texture was made now.
    virtual int32_t load(GTraversal& traversal);
    // Puts the texture on the render state; answers the texture flags (0: nothing applied).
    virtual int32_t apply(GTraversal& traversal);

    bool isApplied() const { return (textureFlags & kApplied) != 0; }
    // The alpha asks for blending without an alpha test.
    bool blendsAlpha() const { return (textureFlags & (kAlphaBlends | kAlphaTested)) == kAlphaBlends; }

    // Loads while texturing is off and the node is not applied yet; 0 otherwise.
    int32_t doRender(GTraversal& traversal) override;
    // A changed input asks for a new load at the next application; the outputs change nothing.
    int32_t fieldChanged(GvField* field) override;
    // A lost or released device takes the texture with it: the next application loads again.
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;

    GvSFBool repeatS;
    GvSFBool repeatT;
    GvMFString parameter;
    GvSFBool isFlipped;
    GvSFFloat setPriority;

    uint32_t textureFlags = 0;

protected:
    GvTexture();
    // Whether the field is one of the node's outputs, which the node sets itself.
    virtual bool isOutput(const GvField* field) const { return field == &isFlipped; }
    // The entries every texture table holds, in the base's order.
    void addTextureFields(GvFieldTableBuilder& table);
};
