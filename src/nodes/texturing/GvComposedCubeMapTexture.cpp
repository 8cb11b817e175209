#include "nodes/texturing/GvComposedCubeMapTexture.h"

#include <algorithm>

#include "nodes/texturing/GvImageTexture.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GTextureParams.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvComposedCubeMapTexture, GvEnvironmentTextureNode)
GV_DEFINE_FIELD_TABLE(GvComposedCubeMapTexture)

namespace {

using Face = GvComposedCubeMapTexture::Face;

// The order in which the face pass visits the faces.
constexpr Face kFacePassOrder[] = {Face::kBack, Face::kFront, Face::kBottom, Face::kTop, Face::kLeft, Face::kRight};

// The cube face each copy goes to: +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5. The bottom image lies on +Y.
struct CubeFaceCopy {
    Face face;
    int32_t cubeFace;
};
constexpr CubeFaceCopy kCubeFaceCopies[] = {{Face::kLeft, 1},   {Face::kRight, 0}, {Face::kTop, 3},
                                            {Face::kBottom, 2}, {Face::kBack, 4},  {Face::kFront, 5}};

// What each face copy loads with: a transient square power-of-two image without mipmaps of its own.
const wchar_t* const kFaceOptions[] = {L"systemMem", L"scale2power_sqare", L"nomipmap", L"noSharing"};

}  // namespace

GvComposedCubeMapTexture::GvComposedCubeMapTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"back", back, GvFieldEntry::kExposedField);
    table.addField(L"bottom", bottom, GvFieldEntry::kExposedField);
    table.addField(L"front", front, GvFieldEntry::kExposedField);
    table.addField(L"left", left, GvFieldEntry::kExposedField);
    table.addField(L"right", right, GvFieldEntry::kExposedField);
    table.addField(L"top", top, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}

GvComposedCubeMapTexture::~GvComposedCubeMapTexture() = default;

GvSFNode& GvComposedCubeMapTexture::faceField(Face face)
{
    switch (face) {
    case kBack: return back;
    case kFront: return front;
    case kTop: return top;
    case kBottom: return bottom;
    case kLeft: return left;
    default: return right;
    }
}

GvImageTexture* GvComposedCubeMapTexture::faceCopy(Face face) const
{
    return static_cast<GvImageTexture*>(faceCopies_[face].get());
}

void GvComposedCubeMapTexture::dropCopy(Face face)
{
    if (GvImageTexture* copy = faceCopy(face))
        copy->unloadTexture();
    faceCopies_[face] = GvNodeHandle();
}

void GvComposedCubeMapTexture::facePass(GTraversal& traversal, bool preload)
{
    int32_t loaded = 0;
    for (const Face face : kFacePassOrder) {
        GvNode* node = faceField(face).getValue();
        auto* image = rtCast<GvImageTexture>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
        if (image == nullptr)
            continue;
        if (faceCopy(face) == nullptr) {
            auto* copy = static_cast<GvImageTexture*>(image->newInstance());
            faceCopies_[face] = GvNodeHandle(copy);
            copy->copyFieldsFrom(image);
            copy->setBrowser(getBrowser());
            // Every new copy gets the options, whatever the faces before it did in this pass.
            copy->parameter.setValues(static_cast<int32_t>(std::size(kFaceOptions)), kFaceOptions);
        }
        GvImageTexture* copy = faceCopy(face);
        if (preload)
            copy->doEvents(traversal);
        else
            copy->doRender(traversal);
        if (copy->loadState() == GvImageTexture::kStateReady)
            ++loaded;
    }
    if (loaded == kFaceCount)
        loadState_ = kFacesLoaded;
    else if (loadState_ < kFacesLoading)
        loadState_ = kFacesLoading;
}

int32_t GvComposedCubeMapTexture::doEvents(GTraversal& traversal)
{
    if (loadState_ >= kFacesLoaded)
        return 1;
    if (loadState_ == kNothingDone ||
        (loadState_ == kFacesLoading && traversal.loadLevel[kLoadImageTextures] >= 2))
        facePass(traversal, true);
    return 0;
}

int32_t GvComposedCubeMapTexture::doRender(GTraversal& traversal)
{
    if (loadState_ == kNothingDone ||
        (loadState_ == kFacesLoading && traversal.loadLevel[kLoadImageTextures] >= 2))
        facePass(traversal, false);
    return 0;
}

bool GvComposedCubeMapTexture::facesFit() const
{
    const GTexture* first = faceCopy(kBack) != nullptr ? faceCopy(kBack)->handle.texture() : nullptr;
    if (first == nullptr)
        return false;
    for (int32_t face = 0; face < kFaceCount; ++face) {
        const GvImageTexture* copy = faceCopy(static_cast<Face>(face));
        const GTexture* texture = copy != nullptr ? copy->handle.texture() : nullptr;
        if (texture == nullptr || texture->allocatedWidth != texture->allocatedHeight ||
            texture->allocatedWidth != first->allocatedWidth || texture->pixelFormat != first->pixelFormat)
            return false;
    }
    return true;
}

int32_t GvComposedCubeMapTexture::load(GTraversal& traversal)
{
    if (loadState_ < kFacesLoaded && traversal.loadLevel[kLoadImageTextures] < 2)
        return -1;
    doRender(traversal);
    if (loadState_ != kFacesLoaded)
        return loadState_ == kBuilt ? 1 : 0;
    if (!facesFit()) {
        loadState_ = kFailed;
        return 0;
    }
    if (handle.isValid())
        return 0;
    GRenderState* state = renderStateOf(traversal);
    uint32_t flags = 0;
    GTextureParams params;
    parseParameters(flags, params);
    int32_t copied = 0;
    if (state != nullptr) {
        if (state->compressedTextures)
            flags |= kCreateCompress;
        const GTexture* back = faceCopy(kBack)->handle.texture();
        const int32_t edge = back->allocatedWidth;
        const GString what = GString::fromFormat(64, L"a cube of %dx%d faces", int(edge), int(edge));
        if (cubeCharge_.take(*this, sourceLine_, int64_t{edge} * edge * 4 * kFaceCount,
                             GvMemoryBudget::Refusal::kTexture, what.text()) &&
            state->createCubeTexture(handle, back->pixelFormat, edge, flags)) {
            for (const CubeFaceCopy& entry : kCubeFaceCopies)
                copied += state->copyTexture(faceCopy(entry.face)->handle, handle, entry.cubeFace, 0, 0, 0) >= 1 ? 1 : 0;
        }
    }
    for (int32_t face = 0; face < kFaceCount; ++face)
        dropCopy(static_cast<Face>(face));
    if (copied == kFaceCount) {
        takeCreatedTexture(flags);
        loadState_ = kBuilt;
        return 1;
    }
    handle.release();
    cubeCharge_.release();
    loadState_ = kFailed;
    return 0;
}

int32_t GvComposedCubeMapTexture::apply(GTraversal& traversal)
{
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    if (loadState_ != kNothingDone)
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                                  transparent);
    // Faces that have not started or are past loading count as used, as their own application would.
    for (const Face face : kFacePassOrder) {
        GvNode* node = faceField(face).getValue();
        auto* image = rtCast<GvImageTexture>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
        const int32_t state = image != nullptr ? image->loadState() : -1;
        if (state == GvImageTexture::kStateNotStarted ||
            (state > GvImageTexture::kStateRefused && state != GvImageTexture::kStateReady))
            image->countUse();
    }
    load(traversal);
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              transparent) |
           kResultLoadedNow;
}

bool GvComposedCubeMapTexture::isFailed()
{
    return loadState_ == kFailed;
}

int32_t GvComposedCubeMapTexture::fieldChanged(GvField* field)
{
    if (isOutput(field))
        return 0;
    setRedraw();
    for (int32_t face = 0; face < kFaceCount; ++face) {
        if (field != &faceField(static_cast<Face>(face)))
            continue;
        dropCopy(static_cast<Face>(face));
        textureFlags &= ~kApplied;
        loadState_ = kNothingDone;
        handle.release();
    }
    return setChanged();
}
