#include "nodes/texturing/GvStereoMovieTexture.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "base/GBoolText.h"
#include "io/GFileType.h"
#include "io/GUrl.h"
#include "media/movie/CTextureRenderer.h"
#include "media/movie/DSPlayerTex.h"
#include "media/movie/DSPlayerTexTarget.h"
#include "nodes/texturing/GvStereoTexture.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GTexturePostProcess.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GvStereoMovieTexture, GvMovieTexture)
GV_DEFINE_FIELD_TABLE(GvStereoMovieTexture)

namespace {

constexpr wchar_t kStereoCapture[] = L"stereocapture";
// A8R8G8B8.
constexpr int32_t kBlurColorFormat = 21;

// The text before the first ':' when it stands at position 2 or later; empty otherwise.
GString schemeOfName(const wchar_t* name)
{
    const wchar_t* colon = name != nullptr ? std::wcschr(name, L':') : nullptr;
    if (colon == nullptr || colon - name < 2)
        return GString();
    return GString(name).substring(0, static_cast<int32_t>(colon - name));
}

// The text after a stereo capture name's colon.
const wchar_t* captureDevice(const wchar_t* name)
{
    return name + std::wcslen(kStereoCapture) + 1;
}

int32_t remainder(int32_t value, int32_t divisor)
{
    return divisor != 0 ? value % divisor : 0;
}

// A recording prefix stays below the host's folder: relative, and without a ".." part.
bool staysBelow(const GString& prefix)
{
    const wchar_t* text = prefix.text();
    if (text[0] == L'/' || (text[0] != 0 && text[1] == L':'))
        return false;
    for (const wchar_t* part = text; *part != 0;) {
        const wchar_t* end = std::wcschr(part, L'/');
        const size_t length = end != nullptr ? size_t(end - part) : std::wcslen(part);
        if (length == 2 && part[0] == L'.' && part[1] == L'.')
            return false;
        part += length;
        if (*part == L'/')
            ++part;
    }
    return true;
}

}  // namespace

GvStereoMovieTexture::GvStereoMovieTexture()
{
    onSaveTexture.setValue(-1.0);
    markOutput(onSaveTexture);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"type", type, kExposed);
    table.addField(L"viewMap", viewMap, kExposed);
    table.addField(L"loop", loop, kExposed);
    table.addField(L"speed", speed, kExposed);
    table.addField(L"url", url, kExposed);
    table.addField(L"rightUrl", rightUrl, kExposed);
    table.addField(L"textureTransform", textureTransform, kExposed);
    table.addFieldWithCodes(L"startTime", startTime, kExposed, 0, -1, -1, -1, -1, 0, 0, -1, -1, -3.4028235e38f,
                            3.4028235e38f, static_cast<GvEventHandler>(&GvMovieTexture::onStartTime));
    table.addFieldWithCodes(L"stopTime", stopTime, kExposed, 0, -1, -1, -1, -1, 0, 0, -1, -1, -3.4028235e38f,
                            3.4028235e38f, static_cast<GvEventHandler>(&GvMovieTexture::onStopTime));
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    addPlayerControls(table);
    table.addField(L"duration", duration, kOut);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"isLoaded", isLoaded, kOut);
    table.addField(L"isEos", isEos, kOut);
    table.addField(L"isFlipped", isFlipped, kOut);
    addImageFields(table);
    table.addField(L"onSaveTexture", onSaveTexture, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    if (table.registering())
        table.table().classFlags |= kClassFlags;
}

GvStereoMovieTexture::~GvStereoMovieTexture()
{
    dropBlur();
    rightHandle_.release();
}

bool GvStereoMovieTexture::isOutput(const GvField* field) const
{
    return field == &onSaveTexture || GvMovieTexture::isOutput(field);
}

GvStereoMovieTexture::ViewChoice GvStereoMovieTexture::chooseView(int32_t layout, int32_t view, int32_t views,
                                                                  const GvMFInt32& viewMap)
{
    const bool mapped = viewMap.getCount() >= views && view >= 0 && view < viewMap.getCount();
    ViewChoice choice;
    switch (layout) {
    case GvStereoTexture::kLeftRight:
        choice.source = mapped ? viewMap[view] : view;
        choice.texture = remainder(choice.source, 2);
        break;
    case GvStereoTexture::kRightLeft:
        choice.source = view;
        choice.texture = 1 - remainder(view, 2);
        break;
    case GvStereoTexture::kViews:
        choice.texture = view;
        choice.source = view;
        break;
    default:
        choice.source = mapped ? viewMap[view] : view;
        choice.texture = 0;
        break;
    }
    return choice;
}

int32_t GvStereoMovieTexture::openMedia(GTraversal& traversal, const wchar_t* localFile, const wchar_t* urlText,
                                        int32_t fileType)
{
    layout_ = GvStereoTexture::layoutCode(type.getValue());
    return GvMovieTexture::openMedia(traversal, localFile, urlText, fileType);
}

GString GvStereoMovieTexture::texturePlayerName(const wchar_t* name) const
{
    if (!schemeOfName(name).equals(GString(kStereoCapture)))
        return GString(name);
    GString left(L"videocaptureleft:");
    left.append(captureDevice(name));
    return left;
}

void GvStereoMovieTexture::openFurtherStreams(GRenderState& state, DSPlayerTex& player, const wchar_t* name)
{
    const bool capture = schemeOfName(name).equals(GString(kStereoCapture));
    if (layout_ != GvStereoTexture::kLeftRight || (rightUrl.getCount() == 0 && !capture))
        return;
    GString right;
    int32_t rightType = 0;
    if (capture) {
        right = GString(L"videocaptureright:");
        right.append(captureDevice(name));
    } else if (isWindowsMediaUrl(rightUrl[0].text())) {
        right = rightUrl[0];
        rightType = fileTypeFromName(right.text());
    } else {
        // The right stream lies beside the left one.
        GString folder;
        urlDirectory(name, folder);
        resolveUrl(folder.text(), rightUrl[0].text(), right);
        rightType = fileTypeFromName(right.text());
    }
    player.eyeIndex = 1;
    if (FAILED(player.open(right.text(), rightType)) || player.renderer(1) == nullptr) {
        player.eyeIndex = 0;
        return;
    }
    player.eyeIndex = 0;
    state.deviceTextures().newTexture(rightHandle_);
}

void GvStereoMovieTexture::closeMedia()
{
    dropBlur();
    blurRefused_ = false;
    rightHandle_.release();
    GvMovieTexture::closeMedia();
}

int32_t GvStereoMovieTexture::apply(GTraversal& traversal)
{
    if (int32_t thumbApplied = 0; applyThumbnail(traversal, thumbApplied))
        return thumbApplied;
    int32_t view = 0;
    int32_t views = 1;
    if (const auto* render = rtCast<GGvglRenderTraversal>(&traversal)) {
        view = render->stereoPass;
        views = render->stereoPassCount > 0 ? render->stereoPassCount : 1;
    }
    const Matrix* transform = nullptr;
    if (view >= 0 && view < textureTransform.getCount()) {
        GvNode* entry = textureTransform.get1Value(view);
        if (auto* node = rtCast<GvTextureTransformNode>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr))
            transform = node->getTextureMatrix();
    }
    const ViewChoice choice = chooseView(layout_, view, views, viewMap);

    int32_t result = 0;
    GRenderState* state = renderStateOf(traversal);
    if (playerKind_ != kPlayerTexture || state == nullptr || texturePlayer() == nullptr) {
        // One stream (as the OpenGL back end plays it): its frame holds the views, which the layout picks.
        result = GvMovieTexture::apply(traversal);
    } else {
        if (!applyBlurredFrame(traversal, *state))
            applyTexturePlayerFrame(*state);
        DSPlayerTex& player = *texturePlayer();
        if (auto* target = dynamic_cast<DSPlayerTexTarget*>(rightHandle_.texture()))
            player.fillTexture(*target, 1);

        const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
        const bool alpha = (textureFlags & kAlphaBlends) != 0;
        if (choice.texture != 0 && rightHandle_.isValid()) {
            const GTextureHandle left(handle);
            handle.assign(rightHandle_.texture());
            result = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), alpha, transparent);
            handle.assign(left.texture());
        } else if (handle.isValid()) {
            result = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), alpha, transparent);
        }
        // One pair a rendered frame: the first view's call records.
        if (view == 0)
            recordFrames(traversal);
    }

    Matrix matrix;
    const bool mapped = viewMap.getCount() >= views;
    const bool laidOut = GvStereoTexture::layoutMatrix(layout_, mapped, view, views, choice.source, matrix);
    if (!laidOut && transform == nullptr)
        return result;
    if (!laidOut)
        matrix.setIdentity();
    if (transform != nullptr)
        matrix.postMultiply(*transform);
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || result <= 0)
        return result;
    if ((result & kResultOwnMatrix) != 0)
        render->textureNodeMatrix.postMultiply(matrix);
    else
        render->textureNodeMatrix = matrix;
    return result | kResultOwnMatrix;
}

void GvStereoMovieTexture::deviceLost(GRenderState* renderState)
{
    dropBlur();
    GvMovieTexture::deviceLost(renderState);
}

bool GvStereoMovieTexture::applyBlurredFrame(GTraversal& traversal, GRenderState& state)
{
    GString value;
    if (!parameter.findParameter(L"blur", value) || !parseBoolText(value.text())) {
        dropBlur();
        return false;
    }
    if (blurRefused_)
        return false;
    bool fresh = false;
    if (!blur_) {
        // The first frame sizes the blur: it comes into the node's texture as without one.
        applyTexturePlayerFrame(state);
        if (!startBlur(traversal, state))
            return true;
        fresh = true;
    }
    fresh = takeTexturePlayerFrame(blur_->inputTexture) || fresh;
    if (!fresh || blur_->process(state, blur_->inputTexture) <= 0)
        return true;
    // The output holds the frame's texels in the frame's row order.
    const GTexture* frame = blur_->inputTexture.texture();
    GTexture* output = blur_->secondTarget.texture();
    if (frame == nullptr || output == nullptr)
        return true;
    output->flags = (output->flags & ~GTexture::kUpsideDown) | (frame->flags & GTexture::kUpsideDown);
    handle.assign(output);
    return true;
}

bool GvStereoMovieTexture::startBlur(GTraversal& traversal, GRenderState& state)
{
    int32_t width = 0;
    int32_t height = 0;
    const GTexture* frame = handle.texture();
    if (!handle.getTextureSize(width, height) || frame == nullptr)
        return false;
    // Two targets of the frame's own size (its texture may be larger).
    width = frame->usedWidth > 0 ? std::min<int32_t>(width, frame->usedWidth) : width;
    height = frame->usedHeight > 0 ? std::min<int32_t>(height, frame->usedHeight) : height;
    const int64_t bytes = int64_t{width} * height * 8;
    if (!blurCharge_.take(*this, -1, bytes, GvMemoryBudget::Refusal::kTexture, L"its blur targets")) {
        blurRefused_ = true;
        return false;
    }
    auto post = std::make_unique<GTexturePostProcess>();
    post->width = width;
    post->height = height;
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GvBrowserViewServices* view = browser != nullptr ? browser->getViewServices() : nullptr;
    resolveUrl(view != nullptr ? view->installDirectory().text() : L"", L"BlurrShader.fx", post->effectFile);
    post->reporter = traversal.getReporter();
    if (post->initialise(state, kBlurColorFormat, 0) <= 0) {
        blurCharge_.release();
        blurRefused_ = true;
        return false;
    }
    post->inputTexture.assign(handle.texture());
    blur_ = std::move(post);
    return true;
}

void GvStereoMovieTexture::dropBlur()
{
    if (!blur_)
        return;
    handle.assign(blur_->inputTexture.texture());
    blur_.reset();
    blurCharge_.release();
}

void GvStereoMovieTexture::recordFrames(GTraversal& traversal)
{
    GString value;
    if (!parameter.findParameter(L"recordFrames", value) || !parseBoolText(value.text())) {
        recordCounter_ = 0;
        return;
    }
    // Files land only below the folder the host names for texture dumps.
    GvTextureServices* services = textureServices();
    const GString folder = services != nullptr ? services->textureDumpFolder() : GString();
    GString prefix;
    parameter.findParameter(L"recordFileNamePrefix", prefix);
    GString slashed;
    for (const wchar_t* c = prefix.text(); *c != 0; ++c) {
        const wchar_t one[2] = {*c == L'\\' ? L'/' : *c, 0};
        slashed.append(one);
    }
    DSPlayerTex* player = texturePlayer();
    if (folder.isEmpty() || !staysBelow(slashed) || player == nullptr)
        return;
    GString base = folder;
    if (!base.isEmpty() && base.text()[base.length() - 1] != L'/')
        base.append(L"/");
    base.append(slashed.text());
    wchar_t number[32];
    for (int32_t eye : {0, 1}) {
        if (eye == 1 && player->renderer(1) == nullptr)
            break;
        std::swprintf(number, 32, eye == 0 ? L"%d_L.dds" : L"%d_R.dds", recordCounter_);
        GString path = base;
        path.append(number);
        player->saveFrame(eye, path.text());
    }
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    onSaveTexture.setValue(browser != nullptr ? browser->getTime() : 0.0);
    ++recordCounter_;
}
