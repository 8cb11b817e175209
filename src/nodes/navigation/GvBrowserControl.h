#pragma once

// The BrowserControl node: the settings of a document browser embedded in the scene (focus, which input
// reaches it, status text) and outputs for its download state. The embedded browser itself is never made
// here, so the node only holds its fields, and the two operations that would reach that browser answer
// E_NOTIMPL. Releasing the world empties focusObject.

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

struct DISPPARAMS;
struct VARIANT;

class GvBrowserControl : public GvNodeMetadata, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvBrowserControl);
    GV_DECLARE_FIELD_TABLE();

    GvBrowserControl();

    // A service of the embedded browser; E_NOTIMPL, as there is none.
    HRESULT queryService(REFIID service, REFIID iid, void** result);
    // A call on the embedded browser's object; E_NOTIMPL, as there is none.
    HRESULT callBrowserObject(int32_t id, DISPPARAMS* arguments, VARIANT* result);

    Kind sceneInfoKind() const override { return Kind::kReleasedWithWorld; }
    // Lets go of the focus node, so that the world's nodes can go.
    void worldReleased() override;

    GvSFNode focusObject;
    GvSFBool lockTextureUpdate;
    GvSFBool enableMouse;
    GvSFBool enableMouseWheel;
    GvSFBool enableKeyboard;
    GvSFString createBrowserObject;
    GvSFBool enableStatusText;
    GvSFBool isDownloading;
    GvSFFloat progress;
    GvSFString statusText;
    GvSFNode browserCreated;
};
