#pragma once

// The base of every texture node. It owns the node's device texture, turns the node's parameter words
// into creation flags and sampler parameters, offers one creation operation for each source of pixels
// (a file or data URL, an SFImage, raw pixels, an image buffer, a decoded image file, a GL texture name),
// and puts the texture on the render state's current unit with its texture matrix and its alpha test or
// blending. Texture classes override load and apply; the base makes no texture: its load only marks the
// node applied and its apply answers 0, so a shape with such a texture draws untextured.

#include <cstdint>
#include <optional>

#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureParams.h"
#include "traversal/GvDeviceTextureSource.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GImageBuffer;
class GImageFile;
class GRenderState;
class GTraversal;
class GglRenderTraversal;
class GvPixelTexture;
class GvSFImage;
class GvTextureServices;

class GvTexture : public GvAttribute, public GvDeviceTextureSource {
    RT_DECLARE_TYPE(GvTexture);
    GV_DECLARE_FIELD_TABLE();

    // Texture-node flags.
    static constexpr uint32_t kApplied = 0x01;
    static constexpr uint32_t kAlphaBlends = 0x02;
    static constexpr uint32_t kAlphaTested = 0x04;
    static constexpr uint32_t kGreyscale = 0x08;

    // Creation flags of the parameter words (the back ends give them their effect).
    static constexpr uint32_t kCreateSquarePowerOfTwo = 0x02;
    static constexpr uint32_t kCreateFlip = 0x10;
    static constexpr uint32_t kCreateNoMipmaps = 0x100;
    static constexpr uint32_t kCreateAnimated = 0x200;
    static constexpr uint32_t kCreateSubtexture = 0x400;
    static constexpr uint32_t kCreateNoAlphaBlend = 0x8000;
    static constexpr uint32_t kCreatePreload = 0x10000;
    static constexpr uint32_t kCreateColorKey = 0x20000;
    static constexpr uint32_t kCreateManaged = 0x40000;
    static constexpr uint32_t kCreateForceMipmaps = 0x80000;
    static constexpr uint32_t kCreateCompress = 0x400000;
    static constexpr uint32_t kCreateKeepData = 0x800000;
    static constexpr uint32_t kCreateSamplerParams = 0x1000000;
    static constexpr uint32_t kCreateKeep = 0x2000000;
    static constexpr uint32_t kCreateSystemMemory = 0x4000000;

    // Texture flags answered by apply.
    static constexpr int32_t kResultApplied = 0x01;
    static constexpr int32_t kResultAlphaBlends = 0x02;
    static constexpr int32_t kResultAlphaTested = 0x04;
    static constexpr int32_t kResultGreyscale = 0x08;
    static constexpr int32_t kResultLoadedNow = 0x20;
    static constexpr int32_t kResultOwnMatrix = 0x80;

    // Material flag read by apply: the material is transparent.
    static constexpr uint32_t kMaterialTransparent = 0x02;

    // The system's own code for the two bump formats on OpenGL.
    static constexpr int32_t kFormatGlBump = 200;

    // Whether the texture's image is drawn from a scene (composite and generated cube-map textures).
    virtual bool rendersScene() const { return false; }
    // Marks the node applied; answers 1 or more when a device texture was made now.
    virtual int32_t load(GTraversal& traversal);
    // A device texture from a local file, a data URL (url, with neither file nor buffer) or a decoded
    // buffer; 1 when made, 0 or less when not.
    virtual int32_t loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType,
                                 int32_t flag, GImageBuffer* buffer);
    // A device texture from the pixels of an SFImage, read under the image's lock. An empty image makes the
    // node applied without texture (1).
    virtual int32_t setFromImage(GTraversal& traversal, GvSFImage& image);
    // The handle holds an existing device texture (on OpenGL, of target GL_TEXTURE_2D); 0 where the back end
    // cannot adopt it, -1 without a render state.
    virtual int32_t wrapGlTexture(GTraversal& traversal, uint32_t glName, uint32_t flags);
    virtual int32_t setFromImageBuffer(GTraversal& traversal, GImageBuffer& buffer, uint32_t flags,
                                       const GTextureParams& params);
    virtual int32_t setFromPixels(GTraversal& traversal, int32_t format, int32_t width, int32_t height,
                                  int32_t components, const void* pixels, uint32_t flags,
                                  const GTextureParams& params);
    // From a decoded image file; 0 when a "format" word asks the caller to decode the file itself, or when
    // the creation failed.
    virtual int32_t setFromImageFile(GTraversal& traversal, GImageFile& file);
    virtual bool isFailed();
    // Puts the texture on the render state; answers the texture flags (0: nothing applied).
    virtual int32_t apply(GTraversal& traversal);
    // The texture that stands for this one in the traversal.
    virtual GvTexture* resolve(GTraversal& traversal);
    // The device texture's first level into the PixelTexture's image (0 or less keeps its size, others are box
    // filtered); E_FAIL where the back end does not read it back, E_OUTOFMEMORY past the largest texture.
    virtual HRESULT copyToPixelTexture(GRenderState* renderState, int32_t format, int32_t width, int32_t height,
                                       GvPixelTexture* target);
    // "width", "height" and "format" from comma-separated name=value pairs, then copyToPixelTexture with
    // the browser's render state; creates the PixelTexture into out when it is empty. True on success.
    bool toPixelTexture(const wchar_t* options, GvNodeHandle& out);

    // The bind, wrap, texture matrix and alpha rules of every texture class (answers texture flags). With
    // a texture override on the traversal, unit 0's texture goes to the override instead.
    int32_t applyToRenderState(GTraversal& traversal, bool repeatSValue, bool repeatTValue, bool textureHasAlpha,
                               bool materialTransparent);

    // A parameter entry that begins with word, followed by "=" (value: the rest) or by its end (value: the
    // whole entry).
    bool findParameter(const wchar_t* word, GString& value) const;
    // The parameter words into creation flags and sampler parameters; unknown words change nothing.
    void parseParameters(uint32_t& flags, GTextureParams& params) const;
    // The defaults, the wrap modes of repeatS and repeatT, and with parameter words the render state's own
    // defaults and the words.
    void startParameters(GRenderState* renderState, uint32_t& flags, GTextureParams& params) const;
    // The "format" entry's code in the pixel-format name table (on OpenGL 60 and 64 become 200), 0 without
    // one; name receives the entry's value.
    int32_t formatParameter(GRenderState* renderState, GString& name) const;
    // "lastModified=<HTTP date>" in microseconds since 1970.
    bool getLastModified(int64_t& time) const;

    // The buffer format of an SFImage of components per pixel given the "format" entry (its code and name;
    // code 0 without one); a DSDT bump map takes bumpFormat, the device's format for V8U8. -1 for a count
    // without one.
    static int32_t imageBufferFormat(int32_t components, int32_t formatCode, const GString& formatName,
                                     int32_t bumpFormat);

    bool isApplied() const { return (textureFlags & kApplied) != 0; }
    // The handle while it holds a valid device texture.
    GTextureHandle* deviceTexture() override;
    // The alpha asks for blending without an alpha test.
    bool blendsAlpha() const { return (textureFlags & (kAlphaBlends | kAlphaTested)) == kAlphaBlends; }
    float getPriority() const { return priority; }
    // Hands a level of detail to the device texture (set_lod of several texture classes).
    void setLod(int32_t level);

    // Loads while texturing is off and the node is not applied yet; 0 otherwise.
    int32_t doRender(GTraversal& traversal) override;
    // The unload hook drops the device texture.
    int32_t doAction(GTraversal& traversal) override;
    // A changed input asks for a new load at the next application; the outputs change nothing.
    int32_t fieldChanged(GvField* field) override;
    bool readBody(GvTextParser& parser) override;
    // A lost or released device takes the texture with it: the next application loads again.
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;

    GvSFBool repeatS;
    GvSFBool repeatT;
    GvMFString parameter;
    GvSFBool isFlipped;
    GvSFFloat setPriority;

    float priority = 0.0f;
    GTextureHandle handle;
    uint32_t textureFlags = 0;

protected:
    GvTexture();
    // Whether the field is one of the node's outputs, which the node sets itself.
    virtual bool isOutput(const GvField* field) const { return field == &isFlipped; }
    // The entries every texture table holds, in the base's order.
    void addTextureFields(GvFieldTableBuilder& table);
    // Marks a field as an output of the node.
    static void markOutput(GvField& field);
    // After a successful creation: alpha, alpha test and grey from the device texture, isFlipped sent,
    // the node applied.
    void takeCreatedTexture(uint32_t creationFlags);
    // The render state of a render traversal, else null.
    static GRenderState* renderStateOf(GTraversal& traversal);
    // The browser's texture services, when the node has a browser that offers them.
    GvTextureServices* textureServices() const;
    // The bytes the device's largest texture holds, which no decoded image may pass; 0 without a device.
    static uint64_t deviceImageCap(GRenderState* state);
    // Handle, wrap flags and texture matrix to the traversal's texture override.
    int32_t handToOverride(GglRenderTraversal& traversal, GRenderState& state, bool repeatSValue, bool repeatTValue);
    // set_priority: stored, touched, handed to the device texture.
    void onSetPriority();
    // A device texture through the render state, with the words' sampler parameters when they set any.
    // The creation flags of the device texture held.
    uint32_t creationFlags_ = 0;
    // The words' sampler parameters, given to the device texture at each bind: nodes of one URL share one
    // device texture, which holds only the last one's.
    std::optional<GTextureParams> samplerParams_;
    // The line the node was read at; -1 for nodes a script or a PROTO copy made.
    int32_t sourceLine_ = -1;
    // Gives the new device texture the words' sampler parameters, when flags ask for them, and keeps them.
    void applySamplerParams(GRenderState& state, uint32_t flags, const GTextureParams& params);

    int32_t createFromFileNow(GRenderState& state, const wchar_t* localFile, const wchar_t* url, int32_t fileType,
                              int32_t flag, GImageBuffer* buffer, uint32_t flags, const GTextureParams& params);
};
