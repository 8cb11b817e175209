#pragma once

// The CompositeTexture3D node: a texture whose image is a scene of its own. Its children, seen from its
// own viewpoint with its own background, fog and navigation info, are rendered into an off-screen render
// target once per browser time in which the texture is applied ("ALWAYS"), once ("NEXT_FRAME_ONLY",
// which then becomes "NONE"), or once per creation of the target ("NONE").

#include <cstdint>
#include <string>

#include "base/BBox.h"
#include "nodes/texturing/GvTexture.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderTargets.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GglRenderTraversal;

class GvCompositeTexture3D : public GvTexture {
    RT_DECLARE_TYPE(GvCompositeTexture3D);
    GV_DECLARE_FIELD_TABLE();

    // Child flags of the children scan.
    static constexpr uint8_t kChildrenScanned = 0x01;
    static constexpr uint8_t kChildPointingSensor = 0x02;
    static constexpr uint8_t kChildLight = 0x10;
    // Apply answers this beside the texture flags.
    static constexpr int32_t kResultComposite = 0x100;

    GvCompositeTexture3D();
    ~GvCompositeTexture3D() override;

    bool rendersScene() const override { return true; }

    // The render target (createRenderTarget); 1 on success.
    int32_t load(GTraversal& traversal) override;
    // Loads the target when it has no device texture yet, or a re-creation was asked for.
    void loadWhenNeeded(GTraversal& traversal);
    // Renders the sub-scene when the browser time moved on, then applies the target like any texture.
    int32_t apply(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The parameter words into the target's description.
    GRenderTargetDescription describeTarget();
    int32_t createRenderTarget(GglRenderTraversal& traversal);
    // Renders the children into the target with every state it changes put back; 0 on failure.
    int32_t renderSubScene(GglRenderTraversal& traversal);
    // The target bound and the camera, background, clear and fog set for a caller that draws into it
    // itself; endRender unbinds it. 1, or 0 when the node is unusable.
    int32_t beginRender(GglRenderTraversal& traversal, GRenderTargets& targets);
    int32_t endRender(GglRenderTraversal& traversal, GRenderTargets& targets);

    // The target as image files (DDS files of the image and its depth where the back end writes them, else a
    // JPEG image) and a text file of the camera, into the browser's dump folder (none while it is empty),
    // named after the file name part of prefix and the time. 0, an error code, or -1 when nothing was written.
    int32_t saveTexture(GRenderState& state, const GString& prefix, double time);

    // The matrix eventOuts move on: the previous ones take the current, which take the render state's view
    // and projection.
    void sendMatrices(GglRenderTraversal& traversal);

    int32_t addChildrenHandler(GvField* value);
    int32_t removeChildrenHandler(GvField* value);

    GvMFNode children;
    GvSFInt32 pixelWidth;
    GvSFInt32 pixelHeight;
    GvSFNode background;
    GvSFNode fog;
    GvSFNode navigationInfo;
    GvSFNode viewpoint;
    GvSFString update;
    GvSFVec2f resolution;
    GvSFMatrix viewMatrix;
    GvSFMatrix projectionsMatrix;
    GvSFMatrix previousViewMatrix;
    GvSFMatrix previousProjectionsMatrix;
    GvSFVec2f nearFar;

    bool renderTargetValid = true;
    bool recreateRequested = false;
    bool renderRequested = true;
    bool sceneLOD = false;
    double lastRenderTime = -1.0;
    GCamera camera;
    BBox childrenBox;
    bool saveRequested = false;
    GString savePrefix;
    uint8_t childFlags = 0;

protected:
    bool isOutput(const GvField* field) const override;

private:
    void scanChildren();
    // Camera placement, clip distances, size and aspect of the target (steps shared with beginRender).
    void setUpCamera(GglRenderTraversal& traversal, int32_t width, int32_t height);
    // Background begin and clear, then fog.
    void clearAndFog(GglRenderTraversal& traversal);
    // The target's pixels read back, written as a JPEG image.
    HRESULT saveJpeg(GRenderState& state, const std::wstring& imageName);
    void setUpdate(const wchar_t* word);
    // Takes the target's colour and depth bytes from the world's budget before the device makes it.
    bool chargeTarget(const GRenderTargetDescription& description, GglRenderTraversal& traversal);

    GvBudgetCharge targetCharge_;
};
