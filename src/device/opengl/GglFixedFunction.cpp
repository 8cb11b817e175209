// Fixed-function state of the OpenGL render state: culling, depth, stencil, clip planes, matrices and the
// camera, light model, materials and the current colour, fog, blending and alpha test, points and lines,
// polygon offset, occlusion queries, PN triangles and the render modes with their pass styles.

#include <algorithm>
#include <cmath>

#include "device/opengl/GglRenderState.h"
#include "traversal/GCamera.h"

namespace {

// GL's largest specular exponent.
constexpr float kMaxShininess = 128.0f;

// Exact comparison, without tolerance. A NaN component compares unequal even to itself, so such a
// colour is sent again on each call instead of being taken as already sent.
bool sameColor(const Point4<float>& a, const Point4<float>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

Point4<float> withAlpha(const Point3<float>& c, float alpha)
{
    return {c.x, c.y, c.z, alpha};
}

// A size GL accepts (positive and finite), else null.
bool usableSize(float size)
{
    return std::isfinite(size) && size > 0.0f;
}

// Stipple patterns of the line styles; other styles are their own pattern.
uint32_t stipplePattern(int32_t style)
{
    // Styles 14 and 15 share the full pattern of style 1, but setLineStipple switches stippling
    // off for style 1 alone; the other two are drawn as solid lines with stippling still enabled.
    switch (style) {
    case 1:
    case 14:
    case 15:
        return 0xFFFF;
    case 2:
    case 6:
    case 7:
    case 8:
    case 9:
        return 0x00FF;
    case 3:
        return 0x0101;
    case 4:
        return 0x2727;
    case 5:
        return 0xF111;
    case 10:
        return 0xFF0F;
    case 11:
        return 0xFDBF;
    case 12:
        return 0xFFF0;
    case 13:
        return 0xF66F;
    default:
        // The low 16 bits of the style are the pattern itself: style 0xAAAA gives 0xAAAA, and
        // style -1 gives 0xFFFF.
        return static_cast<uint32_t>(style) & 0xFFFF;
    }
}

}  // namespace

// Culling and depth.

void GglRenderState::setCulling(bool cull, bool clockwise)
{
    setCullEnabled(cull);
    // The winding is sent only when it differs from frontClockwise, so that field has to follow
    // any other change of glFrontFace.
    if (clockwise != frontClockwise) {
        glFrontFace(clockwise ? GL_CW : GL_CCW);
        frontClockwise = clockwise;
    }
    // Without culling the back faces can be seen, so they are lit with reversed normals. With
    // culling they are never drawn, and one-sided lighting is enough.
    const bool twoSided = !cull;
    if (twoSided != twoSidedLighting) {
        twoSidedLighting = twoSided;
        applyTwoSidedLighting();
    }
}

// Changes only the cull switch. Winding and two-sided lighting stay as they are, so a caller who
// needs the lighting to follow uses setCulling.
void GglRenderState::setCullEnabled(bool cull)
{
    if (cull == cullFaces)
        return;
    cullFaces = cull;
    enableCap(GL_CULL_FACE, cull);
}

void GglRenderState::applyDepthTest()
{
    enableCap(GL_DEPTH_TEST, depthTest);
}

// Takes the mask from the depthWrite field, so the field must be set before the call, as
// beginQuery and endQuery do.
void GglRenderState::applyDepthWrite()
{
    glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
}

void GglRenderState::setDepthFunc(int32_t func)
{
    depthFunc = func;
    glDepthFunc(comparisonToGl(func));
}

// Stencil.

void GglRenderState::applyStencilTest()
{
    enableCap(GL_STENCIL_TEST, stencilTest);
}

// The engine's own values are stored, not the GL enums, so that applyStencilState can translate
// and send them again later.
void GglRenderState::setStencilFunc(int32_t func, int32_t reference, uint32_t readMask)
{
    stencilFunc = func;
    stencilReference = reference;
    stencilReadMask = readMask;
    glStencilFunc(comparisonToGl(func), reference, readMask);
}

void GglRenderState::setStencilOp(int32_t fail, int32_t depthFail, int32_t pass)
{
    stencilFail = fail;
    stencilDepthFail = depthFail;
    stencilPass = pass;
    glStencilOp(stencilOperationToGl(fail), stencilOperationToGl(depthFail), stencilOperationToGl(pass));
}

void GglRenderState::setClearStencil(int32_t value)
{
    clearStencil = value;
    glClearStencil(value);
}

void GglRenderState::setStencilWriteMask(uint32_t mask)
{
    stencilWriteMask = mask;
    glStencilMask(mask);
}

// Sends the complete stored stencil state without comparing it with anything, so it also works
// when GL's state does not match the fields.
void GglRenderState::applyStencilState()
{
    applyStencilTest();
    glClearStencil(clearStencil);
    glStencilFunc(comparisonToGl(stencilFunc), stencilReference, stencilReadMask);
    glStencilMask(stencilWriteMask);
    glStencilOp(stencilOperationToGl(stencilFail), stencilOperationToGl(stencilDepthFail),
                stencilOperationToGl(stencilPass));
}

// Clip planes.

void GglRenderState::setClipPlaneMask(uint32_t mask)
{
    clipPlaneMask = mask;
    // The mask has 32 bits and a shift by 32 or more is undefined, hence the upper limit. With 6
    // planes, mask 0x5 enables planes 0 and 2 and disables 1, 3, 4 and 5.
    const int32_t planes = std::clamp(maxClipPlanes, 0, 32);
    for (int32_t i = 0; i < planes; ++i)
        enableCap(static_cast<GLenum>(GL_CLIP_PLANE0 + i), (mask & (1u << i)) != 0);
}

// GL transforms the equation by the inverse of the modelview matrix current at this call. The
// plane is therefore given in the space of the matrices loaded at that moment, and later matrix
// changes do not move it. An index out of range is ignored.
void GglRenderState::setClipPlane(int32_t index, const Plane& plane)
{
    if (index < 0 || index >= maxClipPlanes)
        return;
    const GLdouble equation[4] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    glClipPlane(static_cast<GLenum>(GL_CLIP_PLANE0 + index), equation);
}

// Matrices. The row-major engine matrices (translation in row 3) have GL's column-major layout.

void GglRenderState::loadIdentityWorld()
{
    GRenderState::loadIdentityWorld();
    // An identity world leaves just the view matrix, which modelviewReadback holds since the last
    // setViewMatrix or setCamera. The load relies on GL_MODELVIEW being the current matrix mode.
    glLoadMatrixf(modelviewReadback.m);
}

void GglRenderState::setWorldMatrix(const Matrix& matrix)
{
    GRenderState::setWorldMatrix(matrix);
    // Loads the stored view and multiplies the world onto it. GL multiplies on the right, so a
    // vertex passes through the world matrix first and the view second. Starting from the stored
    // view keeps successive world matrices from piling up.
    glLoadMatrixf(modelviewReadback.m);
    glMultMatrixf(&matrix.m[0][0]);
}

void GglRenderState::setViewMatrix(const Matrix& matrix)
{
    GRenderState::setViewMatrix(matrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(&matrix.m[0][0]);
    // The view is read back because setWorldMatrix and loadIdentityWorld start from it. GL's
    // modelview now holds the view alone, so a world matrix has to be set after the view, not
    // before it.
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewReadback.m);
    modelviewReadback.recompute = 0;
}

void GglRenderState::setProjectionMatrix(const Matrix& matrix)
{
    GRenderState::setProjectionMatrix(matrix);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixf(&matrix.m[0][0]);
    // Back to the modelview mode, because setWorldMatrix and loadIdentityWorld load their matrices
    // without selecting a mode.
    glMatrixMode(GL_MODELVIEW);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionReadback.m);
    projectionReadback.recompute = 0;
}

// Builds the projection first and the view second, both directly in GL's matrix stacks, then reads
// both back and hands them to the base class. The eye number matters only while stereoShift is on.
// The result is true even when the projection was left at the identity.
bool GglRenderState::setCamera(const GCamera& cameraIn, int32_t eye)
{
    // Works on a copy, since updateMatrices changes the camera and the caller's is const.
    GCamera camera(cameraIn);
    camera.updateMatrices();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Distance from the eye to the target. The window size of the camera is measured at this
    // distance, and a perspective camera with distance 0 gets no frustum.
    const double d = (camera.eye - camera.target).length();

    const double offsetX = camera.windowOffsetX;
    const double offsetY = camera.windowOffsetY;
    const double stereoFactor = camera.stereoFactor;
    double dx = 0.0;
    double dy = 0.0;
    double angle = 0.0;
    // Without stereoShift dx, dy and angle stay 0, and each stereo mode below then gives the plain
    // single view.
    if (stereoShift) {
        const double separation = camera.eyeDistance;
        const double vertical = camera.eyeVertDistance;
        switch (eye) {
        // Eyes 1 and 2 lie half the separation to either side. With separation 2 and d 10, eye 1
        // gets dx -1 and angle -atan(10), about -1.47 radians; eye 2 gets the same values with
        // positive sign.
        case 1:
            dx = -0.5 * separation;
            dy = -0.5 * vertical;
            angle = -std::atan(d / (0.5 * separation));
            break;
        case 2:
            dx = 0.5 * separation;
            dy = 0.5 * vertical;
            angle = std::atan(d / dx);
            break;
        // Places the eye at a free fraction of the full separation: factor -0.5 gives the position
        // of eye 1, 0.5 that of eye 2, and other factors give positions between or beyond them.
        case 3:
            dx = separation * stereoFactor;
            dy = vertical * stereoFactor;
            angle = std::atan(d / dx);
            break;
        default:
            break;
        }
    }

    const double nearDistance = camera.nearDistance;
    const double farDistance = camera.farDistance;
    const double w = camera.effectiveWidth;
    const double h = camera.effectiveHeight;
    // An explicit projection is taken as it stands: window size, offsets, near and far distance
    // have no part in it. The stereo changes to the view further down still apply.
    if (camera.explicitProjectionSet) {
        glLoadMatrixf(&camera.explicitProjection.m[0][0]);
    } else if (!camera.perspective) {
        // glOrtho rejects an empty volume; the projection then stays the identity.
        if (w != 0.0 && h != 0.0 && nearDistance != farDistance)
            glOrtho(dx - w / 2 + offsetX, dx + w / 2 + offsetX, dy - h / 2 + offsetY, dy + h / 2 + offsetY,
                    nearDistance, farDistance);
    } else if (d > 0.0 && nearDistance > 0.0 && farDistance > nearDistance && w != 0.0 && h != 0.0) {
        // Scales the window from the target distance down to the near plane, by similar triangles.
        // With near 1, d 10 and w 4, s is 0.1 and the frustum runs from -0.2 to 0.2. The
        // conditions above keep out the division by zero and the volumes glFrustum rejects; the
        // projection then stays the identity.
        const double s = nearDistance / d;
        double left = s * offsetX - s * w / 2;
        double right = s * offsetX + s * w / 2;
        // Both edges move by the same amount, so the frustum becomes asymmetric but keeps its
        // width: s 0.1 and dx 1 shift it by 0.1.
        if (stereoProjectionMode == 3) {
            left += s * dx;
            right += s * dx;
        }
        const double bottom = s * dy + s * offsetY - s * h / 2;
        const double top = s * dy + s * offsetY + s * h / 2;
        glFrustum(left, right, bottom, top, nearDistance, farDistance);
    }

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Point3<float> eyePoint = camera.eye;
    Point3<float> targetPoint = camera.target;
    const Point3<float> side = camera.getSideVector().normalized();
    const Point3<float> up = camera.up.normalized();
    // The stereo shift in world space, built from the camera's side and up directions so that it
    // follows the camera's orientation.
    const Point3<float> offset = side * static_cast<float>(dx) + up * static_cast<float>(dy);
    // Modes 1 and 2 multiply their matrix in before the look-at, so it acts on points already in
    // eye space. The other modes move the camera points that the look-at is built from.
    switch (stereoProjectionMode) {
    case 1:
        glTranslatef(static_cast<GLfloat>(dx), 0.0f, 0.0f);
        glRotatef(static_cast<GLfloat>(angle), 0.0f, 1.0f, 0.0f);
        break;
    case 2: {
        GLfloat shear[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        shear[8] = static_cast<GLfloat>(std::sin(angle));
        shear[12] = static_cast<GLfloat>(-d * std::sin(angle));
        glMultMatrixf(shear);
        break;
    }
    case 3:
        // Eye and target move together, so the viewing directions of both eyes stay parallel.
        eyePoint = eyePoint + offset;
        targetPoint = targetPoint + offset;
        break;
    default:
        // Only the eye moves. The target stays fixed, so the views of the two eyes turn towards
        // each other and meet there.
        eyePoint = eyePoint + offset;
        break;
    }

    // GL looks down -z: the look-at in its mirrored form.
    Matrix view;
    view.setLookAt(targetPoint, eyePoint, camera.up, true);
    glMultMatrixf(&view.m[0][0]);
    // Read back rather than computed again, so the stored matrices contain whatever GL was really
    // given: stereo changes, an explicit projection or the identity left by an unusable volume.
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewReadback.m);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionReadback.m);
    modelviewReadback.recompute = 0;
    projectionReadback.recompute = 0;
    Matrix viewRead;
    viewRead.setValues(modelviewReadback.m);
    Matrix projectionRead;
    projectionRead.setValues(projectionReadback.m);
    // The qualified calls store the matrices in the base class only. This class's own overrides
    // would load them into GL a second time.
    GRenderState::setViewMatrix(viewRead);
    GRenderState::setProjectionMatrix(projectionRead);
    return true;
}

// Light model and lights.

void GglRenderState::applyTwoSidedLighting()
{
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSidedLighting ? 1 : 0);
}

void GglRenderState::applyLocalViewer()
{
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, localViewer ? 1 : 0);
}

void GglRenderState::setAmbient(const Point4<float>& color)
{
    ambient = color;
    const GLfloat value[4] = {color.x, color.y, color.z, color.w};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, value);
}

void GglRenderState::applyNormalize()
{
    // GL brings normals back to unit length after the modelview transform, so a scaling world
    // matrix does not change the brightness.
    enableCap(GL_NORMALIZE, normalize);
}

void GglRenderState::applyShadeModel()
{
    glShadeModel(shadeModeToGl(shadeModel));
}

void GglRenderState::applyLighting()
{
    enableCap(GL_LIGHTING, lighting);
}

bool GglRenderState::enableLight(int32_t index, GLightHandle&)
{
    if (index < 0 || index >= maxLights)
        return false;
    glEnable(static_cast<GLenum>(GL_LIGHT0 + index));
    // The bit answers isLightOn, and highestLight bounds the loop in disableLightsAbove. The light
    // handle is not used.
    enabledLights |= 1u << index;
    highestLight = std::max(highestLight, index);
    return true;
}

// Leaves highestLight unchanged. It is only an upper bound, and disableLightsAbove depends on it
// staying put while its loop runs.
bool GglRenderState::disableLight(int32_t index)
{
    if (index < 0 || index >= maxLights)
        return false;
    glDisable(static_cast<GLenum>(GL_LIGHT0 + index));
    enabledLights &= ~(1u << index);
    return true;
}

bool GglRenderState::isLightOn(int32_t index) const
{
    // The limit is 32, the width of the mask, so that the shift stays defined; any index outside
    // it counts as off.
    return index >= 0 && index < 32 && (enabledLights & (1u << index)) != 0;
}

// Switches the light in GL only. enabledLights and highestLight are not touched, so isLightOn
// keeps reporting what enableLight and disableLight recorded.
void GglRenderState::switchLight(int32_t index, bool on)
{
    if (index < 0 || index >= maxLights)
        return;
    if (on)
        glEnable(static_cast<GLenum>(GL_LIGHT0 + index));
    else
        glDisable(static_cast<GLenum>(GL_LIGHT0 + index));
}

void GglRenderState::disableLightsAbove(int32_t index)
{
    // With highestLight 5 and index 2, lights 3, 4 and 5 go off. An index of -1 starts at light 0
    // and switches off everything up to highestLight.
    for (int32_t light = std::max(index + 1, 0); light <= highestLight; ++light)
        disableLight(light);
    highestLight = index;
}

// Material and colour.

bool GglRenderState::setMaterial(GMaterialHandle&, const Point3<float>& ambientColor, const Point3<float>& diffuse,
                                 const Point3<float>& specular, const Point3<float>& emissive, float alpha,
                                 float shininess, bool diffuseWhite)
{
    // The global factor scales the alpha of all four colours: factor 0.5 and alpha 0.8 give 0.4. A
    // later change of the factor reaches GL only when the material is set again.
    const float a = globalAlphaFactor * alpha;
    const Point4<float> diffuse4 = diffuseWhite ? Point4<float>{1.0f, 1.0f, 1.0f, a} : withAlpha(diffuse, a);
    const Point4<float> ambient4 = withAlpha(ambientColor, a);
    const Point4<float> specular4 = withAlpha(specular, a);
    const Point4<float> emission4 = withAlpha(emissive, a);
    // GL rejects exponents outside 0 to 128, so 200 becomes 128, and NaN or infinity becomes 0.
    const float exponent = std::isfinite(shininess) ? std::clamp(shininess, 0.0f, kMaxShininess) : 0.0f;

    // Each colour is sent only if it differs from the last one sent. The diffuse colour also goes
    // out as GL's current colour, which is what unlit drawing uses, so sentMaterial.diffuse stands
    // for both; sendCurrentColor relies on the same pairing.
    if (!sameColor(diffuse4, sentMaterial.diffuse)) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &diffuse4.x);
        glColor4fv(&diffuse4.x);
        sentMaterial.diffuse = diffuse4;
        currentColor = diffuse4;
    }
    if (!sameColor(ambient4, sentMaterial.ambient)) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &ambient4.x);
        sentMaterial.ambient = ambient4;
    }
    if (!sameColor(specular4, sentMaterial.specular)) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &specular4.x);
        sentMaterial.specular = specular4;
    }
    if (!sameColor(emission4, sentMaterial.emission)) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &emission4.x);
        sentMaterial.emission = emission4;
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, exponent);
    sentMaterial.shininess = exponent;

    // Kept so that applyFrameState sends the same material after a context change.
    frontMaterial.ambient = ambient4;
    frontMaterial.diffuse = diffuse4;
    frontMaterial.specular = specular4;
    frontMaterial.emission = emission4;
    frontMaterial.shininess = exponent;
    return true;
}

bool GglRenderState::applyCurrentMaterial()
{
    sendMaterialRecord(frontMaterial, GL_FRONT_AND_BACK);
    // With colour material on, GL takes the tracked material colours from the current colour,
    // which must therefore match the record's diffuse or it would replace it.
    if (colorMaterial)
        glColor4fv(&frontMaterial.diffuse.x);
    return true;
}

// Sends the whole record without comparing, unlike setMaterial, so it also holds when sentMaterial
// no longer describes what GL has.
void GglRenderState::sendMaterialRecord(const GglMaterialRecord& material, GLenum face)
{
    const float exponent =
        std::isfinite(material.shininess) ? std::clamp(material.shininess, 0.0f, kMaxShininess) : 0.0f;
    glMaterialfv(face, GL_AMBIENT, &material.ambient.x);
    glMaterialfv(face, GL_DIFFUSE, &material.diffuse.x);
    glMaterialfv(face, GL_SPECULAR, &material.specular.x);
    glMaterialfv(face, GL_EMISSION, &material.emission.x);
    glMaterialf(face, GL_SHININESS, exponent);
    // sentMaterial describes the front faces, so a record sent to the back faces alone must not
    // overwrite it.
    if (face == GL_FRONT_AND_BACK || face == GL_FRONT) {
        sentMaterial.ambient = material.ambient;
        sentMaterial.diffuse = material.diffuse;
        sentMaterial.specular = material.specular;
        sentMaterial.emission = material.emission;
        sentMaterial.shininess = exponent;
    }
}

void GglRenderState::applyColorMaterial()
{
    if (colorMaterial) {
        // The mode goes first: enabling copies the current colour into the tracked parameters at
        // once, and with the old mode it would overwrite the wrong ones.
        glColorMaterial(GL_FRONT_AND_BACK, colorMaterialMode);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
}

bool GglRenderState::setMaterialColor(GMaterialHandle*, const Point4<float>& color)
{
    setMaterialColor(color);
    return true;
}

void GglRenderState::setColor(float r, float g, float b, float alpha)
{
    // The base class comes first because sendCurrentColor sends the currentColor field, not these
    // arguments.
    GRenderState::setColor(r, g, b, alpha);
    sendCurrentColor();
}

void GglRenderState::sendCurrentColor()
{
    if (sameColor(currentColor, sentMaterial.diffuse))
        return;
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &currentColor.x);
    glColor4fv(&currentColor.x);
    sentMaterial.diffuse = currentColor;
}

// Combines three components with the stored currentAlpha and passes them straight to GL. Neither
// currentColor nor sentMaterial records the colour.
void GglRenderState::color3fvWithAlpha(const GLfloat* rgb)
{
    glColor4f(rgb[0], rgb[1], rgb[2], currentAlpha);
}

void GglRenderState::setLightingAllowed(bool on)
{
    GRenderState::setLightingAllowed(on);
}

// Fog.

void GglRenderState::applyFog()
{
    enableCap(GL_FOG, fog);
}

bool GglRenderState::setFog(const wchar_t* typeName, bool useClearColor, const Point3<float>& color, float start,
                            float end, float density, bool rangeBased)
{
    fogRecord.color = withAlpha(color, 1.0f);
    fogRecord.mode = fogModeFromName(typeName, fogRecord.mode);
    fogRecord.colorFromBackground = useClearColor;
    fogRecord.start = start;
    fogRecord.end = end;
    fogRecord.density = density;
    fogRecord.radial = rangeBased;
    // Setting fog also switches it on, so this function returns true. The fog flag is brought in
    // line afterwards because applyFog works from the flag, not from the record.
    fogRecord.enabled = true;
    sendFog(fogRecord);
    fog = fogRecord.enabled;
    return fog;
}

void GglRenderState::sendFog(const GglFogRecord& record)
{
    if (!record.enabled) {
        glDisable(GL_FOG);
        return;
    }
    // All parameters are sent whatever the mode. GL uses start and end only for linear fog and the
    // density only for the exponential modes.
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, static_cast<GLint>(record.mode));
    // A negative density is an error in GL.
    glFogf(GL_FOG_DENSITY, std::isfinite(record.density) ? std::max(record.density, 0.0f) : 1.0f);
    glFogf(GL_FOG_START, record.start);
    glFogf(GL_FOG_END, record.end);
    // Fog in the background colour lets distant geometry fade into the background. clearColor is
    // read at this moment, so after a change of it the fog has to be sent again.
    if (!record.colorFromBackground)
        glFogfv(GL_FOG_COLOR, &record.color.x);
    else
        glFogfv(GL_FOG_COLOR, &clearColor.x);
    glHint(GL_FOG_HINT, record.hint);
    // Radial fog measures the true distance from the eye, the other mode only the depth along the
    // viewing axis. The choice is noted in fogRecord because the record passed in is const.
    if (hasFogDistance) {
        fogRecord.distanceMode = record.radial ? GL_EYE_RADIAL_NV : GL_EYE_PLANE_ABSOLUTE_NV;
        glFogi(GL_FOG_DISTANCE_MODE_NV, static_cast<GLint>(fogRecord.distanceMode));
    }
}

// Blending and alpha test.

void GglRenderState::applyBlending()
{
    enableCap(GL_BLEND, blending);
}

void GglRenderState::setAlphaFunc(int32_t func, float reference)
{
    // A NaN reference never equals the stored one, so it gets past this test each time;
    // applyAlphaFunc then sends 0 in its place.
    if (func == alphaFunc && reference == alphaReference)
        return;
    alphaFunc = func;
    alphaReference = reference;
    applyAlphaFunc();
}

void GglRenderState::applyAlphaFunc()
{
    glAlphaFunc(comparisonToGl(alphaFunc), std::isfinite(alphaReference) ? alphaReference : 0.0f);
}

void GglRenderState::applyAlphaReference()
{
    applyAlphaFunc();
}

void GglRenderState::applyAlphaTest()
{
    enableCap(GL_ALPHA_TEST, alphaTest);
}

void GglRenderState::setBlendFunc(int32_t source, int32_t destination)
{
    // After setBlendFuncSeparate the same two colour factors must still be sent, because GL holds
    // different factors for alpha until glBlendFunc sets both alike.
    if (source == blendSource && destination == blendDestination && !separateAlphaBlending)
        return;
    blendSource = source;
    blendDestination = destination;
    separateAlphaBlending = false;
    glBlendFunc(blendFactorToGl(source), blendFactorToGl(destination));
}

void GglRenderState::setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource,
                                          int32_t alphaDestination)
{
    blendSource = source;
    blendDestination = destination;
    alphaBlendSource = alphaSource;
    alphaBlendDestination = alphaDestination;
    // Without the extension the colour factors serve for alpha too. The alpha factors are stored
    // but have no effect.
    if (glBlendFuncSeparateEXT != nullptr) {
        glBlendFuncSeparateEXT(blendFactorToGl(source), blendFactorToGl(destination), blendFactorToGl(alphaSource),
                               blendFactorToGl(alphaDestination));
        separateAlphaBlending = true;
    } else {
        glBlendFunc(blendFactorToGl(source), blendFactorToGl(destination));
    }
}

void GglRenderState::setBlendOp(int32_t operation)
{
    blendOp = operation;
    // Uses the core entry point if it was loaded, else the extension's. With neither, the
    // operation is only stored and GL keeps its own.
    if (glBlendEquation != nullptr)
        glBlendEquation(blendOperationToGl(operation));
    else if (glBlendEquationEXT != nullptr)
        glBlendEquationEXT(blendOperationToGl(operation));
}

void GglRenderState::setBlendColor(const Point4<float>& color)
{
    blendColor = color;
    if (glBlendColorEXT != nullptr)
        glBlendColorEXT(color.x, color.y, color.z, color.w);
    else if (glBlendColor != nullptr)
        glBlendColor(color.x, color.y, color.z, color.w);
}

// Points and lines.

void GglRenderState::setPointSize(float size)
{
    GRenderState::setPointSize(size);
    if (usableSize(size))
        glPointSize(size);
}

void GglRenderState::setLineWidth(float width)
{
    GRenderState::setLineWidth(width);
    if (usableSize(width))
        glLineWidth(width);
}

void GglRenderState::setLineStipple(int32_t style, int32_t width)
{
    // The width is handled before the style is compared, so a new width takes effect even when the
    // style stays the same.
    if (static_cast<float>(width) != lineWidth)
        setLineWidth(static_cast<float>(width));
    if (style == lineStyle)
        return;
    lineStyle = style;
    // Style 1 is the solid line and needs no stipple. Style 2 turns it on with 0x00FF: GL reads
    // from the lowest bit, so at factor 1 eight pixels are drawn and eight left out.
    lineStippleOn = style == 1 ? 0 : 1;
    lineStipplePattern = static_cast<int32_t>(stipplePattern(style));
    sendLineStipple();
}

void GglRenderState::sendLineStipple()
{
    if (lineStippleOn == 0) {
        glDisable(GL_LINE_STIPPLE);
        return;
    }
    // GL's range for the factor is 1 to 256, and the pattern is 16 bits wide.
    glLineStipple(std::clamp(lineStippleFactor, 1, 256), static_cast<GLushort>(lineStipplePattern & 0xFFFF));
    glEnable(GL_LINE_STIPPLE);
}

void GglRenderState::setPointSmooth(bool on)
{
    if (on == pointSmoothing)
        return;
    pointSmoothing = on;
    enableCap(GL_POINT_SMOOTH, on);
    // GL puts the edge coverage of a smooth point into its alpha, so without blending the
    // smoothing would not show. The size sent is half a pixel larger, 2.5 for a pointSize of 2,
    // while pointSize itself stays 2.
    if (on) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (usableSize(pointSize + 0.5f))
            glPointSize(pointSize + 0.5f);
    }
}

void GglRenderState::setLineSmooth(bool on)
{
    lineSmoothing = on;
    sendLineSmooth();
}

void GglRenderState::sendLineSmooth()
{
    // As with points, coverage goes into alpha and needs blending. The extra half pixel is only
    // sent, never stored, so repeated calls do not widen the line further.
    if (lineSmoothing) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        blending = true;
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_LINE_SMOOTH_HINT, hints[2]);
        if (usableSize(lineWidth + 0.5f))
            glLineWidth(lineWidth + 0.5f);
    } else {
        glDisable(GL_LINE_SMOOTH);
        // Blending goes off together with smoothing, whoever switched it on, so a caller that
        // still needs it has to request it again.
        glDisable(GL_BLEND);
        blending = false;
        if (usableSize(lineWidth))
            glLineWidth(lineWidth);
    }
}

// Polygon offset.

void GglRenderState::applyDepthBias()
{
    // The sign is turned round: a depthBias of 3 becomes -3 units, which moves filled polygons
    // towards the viewer under the usual depth range. GL has one pair of offset values, so this
    // and setPolygonOffset replace each other's.
    glPolygonOffset(0.0f, -static_cast<float>(depthBias));
    enableCap(GL_POLYGON_OFFSET_FILL, depthBias != 0);
}

// Sets only the amounts. They take effect for fills, lines or points once the matching enable
// function below is on.
void GglRenderState::setPolygonOffset(float factor, float units)
{
    glPolygonOffset(factor, units);
}

void GglRenderState::enablePolygonOffsetFill(bool on)
{
    enableCap(GL_POLYGON_OFFSET_FILL, on);
}

void GglRenderState::enablePolygonOffsetLine(bool on)
{
    enableCap(GL_POLYGON_OFFSET_LINE, on);
}

void GglRenderState::enablePolygonOffsetPoint(bool on)
{
    enableCap(GL_POLYGON_OFFSET_POINT, on);
}

// Occlusion queries.

bool GglRenderState::beginQuery(bool suppressWrites)
{
    if (!occlusionAvailable)
        return false;
    // The test geometry is then counted without leaving a trace in the picture. There is one set
    // of saved values, so each suppressing call needs its endQuery with restoreWrites before the
    // next one.
    if (suppressWrites) {
        savedDepthWrite = depthWrite;
        savedColorMask = colorWriteMask;
        if (depthWrite) {
            depthWrite = false;
            applyDepthWrite();
        }
        colorWriteMask = 0;
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    // Three mechanisms in order of preference: the NV query, the standard sample query and the HP
    // test. endQuery picks in the same order and has to arrive at the same one. Query objects are
    // created at first use and then reused.
    if (hasOcclusionQuery && glBeginOcclusionQueryNV != nullptr) {
        if (occlusionQuery == 0 && glGenOcclusionQueriesNV != nullptr)
            glGenOcclusionQueriesNV(1, &occlusionQuery);
        glBeginOcclusionQueryNV(occlusionQuery);
    } else if (hasSampleQuery) {
        if (sampleQuery == 0)
            glGenQueries(1, &sampleQuery);
        glBeginQuery(GL_SAMPLES_PASSED, sampleQuery);
    } else {
        glEnable(GL_OCCLUSION_TEST_HP);
    }
    ++queriesIssued;
    return true;
}

bool GglRenderState::endQuery(int32_t& samples, bool restoreWrites)
{
    if (!occlusionAvailable)
        return GRenderState::endQuery(samples, restoreWrites);
    const bool nv = hasOcclusionQuery && glEndOcclusionQueryNV != nullptr;
    const bool counted = !nv && hasSampleQuery;
    if (nv)
        glEndOcclusionQueryNV();
    else if (counted)
        glEndQuery(GL_SAMPLES_PASSED);
    else
        glDisable(GL_OCCLUSION_TEST_HP);
    // Must match suppressWrites of beginQuery; otherwise the saved values come from an earlier
    // query or were never set.
    if (restoreWrites) {
        depthWrite = savedDepthWrite;
        applyDepthWrite();
        colorWriteMask = savedColorMask;
        // Bits 0 to 3 of the mask stand for red, green, blue and alpha: 7 writes the colours but
        // not alpha.
        glColorMask((colorWriteMask & 1) != 0, (colorWriteMask & 2) != 0, (colorWriteMask & 4) != 0,
                    (colorWriteMask & 8) != 0);
    }
    bool visible = false;
    if (nv || counted) {
        // Asking for the result waits until the GPU has finished the query, so this can stall the
        // caller. The count starts at 0, which reads as hidden if nothing fills it in.
        GLuint count = 0;
        if (counted)
            glGetQueryObjectuiv(sampleQuery, GL_QUERY_RESULT, &count);
        else if (glGetOcclusionQueryuivNV != nullptr)
            glGetOcclusionQueryuivNV(occlusionQuery, GL_PIXEL_COUNT_NV, &count);
        visible = count > 0;
        // The count is unsigned, so it is limited to INT32_MAX to keep samples from turning
        // negative.
        samples = visible ? static_cast<int32_t>(std::min<GLuint>(count, INT32_MAX)) : 0;
    } else {
        // The HP test tells only whether anything passed, not how much, so a visible result is
        // reported as INT32_MAX samples.
        GLboolean result = GL_FALSE;
        glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
        visible = result != GL_FALSE;
        samples = visible ? INT32_MAX : 0;
    }
    if (!visible)
        ++queriesHidden;
    return visible;
}

// PN triangles.

void GglRenderState::sendPNTriangleModes(bool cubicPoints, bool quadraticNormals, int32_t level)
{
    // Without the extension nothing is sent and pnTessellation keeps its value.
    if (!hasPnTriangles || glPNTrianglesiATI == nullptr)
        return;
    glPNTrianglesiATI(GL_PN_TRIANGLES_POINT_MODE_ATI,
                      cubicPoints ? GL_PN_TRIANGLES_POINT_MODE_CUBIC_ATI : GL_PN_TRIANGLES_POINT_MODE_LINEAR_ATI);
    glPNTrianglesiATI(GL_PN_TRIANGLES_NORMAL_MODE_ATI, quadraticNormals ? GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_ATI
                                                                        : GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_ATI);
    pnTessellation = level != 0;
    glPNTrianglesiATI(GL_PN_TRIANGLES_TESSELATION_LEVEL_ATI, level);
}

// Render modes and passes.

void GglRenderState::setRenderMode(int32_t mode)
{
    // The pass styles are set first, because the switch below reads the flags of the edges and
    // silhouette styles.
    setPassStylesForMode(mode);
    const bool light = lineLighting;
    const GPassStyle& edges = style(GDrawPass::edges);
    const GPassStyle& silhouette = style(GDrawPass::silhouette);

    // The blending and line-width steps of the point and line modes.
    auto smoothLines = [this]() {
        setBlendingRequested(true);
        setBlendFunc(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        // Smoothed lines are at least 1.5 wide: a width of 1 is raised, a width of 3 stays. The
        // new width is kept as the line width.
        setLineWidth(std::max(lineWidth, 1.5f));
    };
    // Sends the default texture-environment mode to the active unit when its cache differs.
    auto defaultEnvironment = [this](GLenum environmentMode) {
        textureOptions.defaultEnvMode = environmentMode;
        GglTexEnvRecord& cache = texEnvCache[std::clamp(activeUnit, 0, kUnits - 1)];
        if (cache.mode != static_cast<GLint>(environmentMode)) {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(environmentMode));
            cache.mode = static_cast<GLint>(environmentMode);
        }
    };

    switch (mode) {
    case 0:
        setDepthTest(false);
        // applyPassStyle combines lightingAllowed with the style's own flag, so this decision also
        // reaches the passes drawn later.
        lightingAllowed = light;
        setLighting(light);
        unlit = !light;
        if (pointSmoothing)
            smoothLines();
        break;
    case 1:
        setDepthTest(false);
        setLighting(false);
        unlit = !light;
        break;
    // The two modes differ only in whose style picks the shading: edges for 2, silhouette for 10.
    // Lighting of lines also decides whether they are depth tested.
    case 2:
    case 10:
        setDepthTest(light);
        setLighting(light);
        setShadeModel(((mode == 2 ? edges : silhouette).flags & kStyleSmooth) != 0 ? kShadeSmooth : kShadeFlat);
        unlit = !light;
        if (lineSmoothing)
            smoothLines();
        break;
    // Unlit faces: with decal the texture covers the surface colour instead of being multiplied by
    // it.
    case 3:
    case 9:
    case 4:
        setDepthTest(true);
        setDepthWrite(true);
        setLighting(false);
        defaultEnvironment(GL_DECAL);
        unlit = true;
        break;
    // Lit faces: with modulate the texture is multiplied by the lit colour. Mode 5 keeps the
    // current shade model, while mode 6 asks for smooth shading.
    case 5:
    case 6:
        if (mode == 6)
            setShadeModel(kShadeSmooth);
        setDepthTest(true);
        setDepthWrite(true);
        setLighting(true);
        defaultEnvironment(GL_MODULATE);
        unlit = false;
        break;
    // Half-transparent drawing laid over the existing state: depth test, lighting and unlit stay
    // as the previous mode left them.
    case 8:
        setGlobalAlpha(0.5f);
        setBlendingRequested(true);
        setBlendFunc(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        break;
    default:
        break;
    }
    // Recorded for any number, including those the switch does not know, which leave the state it
    // controls unchanged.
    renderMode = mode;
}


bool GglRenderState::applyPassStyle(const GPassStyle& passStyle)
{
    const uint32_t flags = passStyle.flags;
    // A style that is not drawn returns before any state is touched, so the caller can skip the
    // pass without undoing anything.
    if ((flags & kStyleDrawn) == 0)
        return false;
    // A pass is lit only if both its style and the render state allow it.
    setLighting((flags & kStyleLit) != 0 && lightingAllowed);
    const int32_t unit = std::clamp(activeUnit, 0, kUnits - 1);
    // The unit keeps its texturing flag; the pass only switches the target.
    if (unitTexturing[unit])
        enableCap(boundTargets[unit], (flags & kStyleTextured) != 0);
    setShadeModel((flags & kStyleSmooth) != 0 ? kShadeSmooth : kShadeFlat);
    const bool wantColorMaterial = (flags & kStyleColorMaterial) != 0;
    if (wantColorMaterial != colorMaterial) {
        colorMaterial = wantColorMaterial;
        applyColorMaterial();
    }
    return true;
}

// False means that the pass is not drawn and that no state was changed. Otherwise the style's
// state is in place and the pass colour is set, unless the style keeps the colours already there.
bool GglRenderState::beginPass(GDrawPass pass)
{
    const GPassStyle& passStyle = style(pass);
    if (!applyPassStyle(passStyle))
        return false;
    if ((passStyle.flags & kStyleKeepColors) == 0)
        setMaterialColor(color(pass));
    return true;
}

// Like the begin functions after it, this only fixes which pass is meant; the result of beginPass
// goes back unchanged and must be checked before drawing.
bool GglRenderState::beginVerticesPass()
{
    return beginPass(GDrawPass::vertices);
}

bool GglRenderState::beginEdgesPass()
{
    return beginPass(GDrawPass::edges);
}

bool GglRenderState::beginFacesPass()
{
    return beginPass(GDrawPass::faces);
}

bool GglRenderState::beginNormalsPass()
{
    return beginPass(GDrawPass::normals);
}

bool GglRenderState::beginBoundingBoxesPass()
{
    return beginPass(GDrawPass::boundingBoxes);
}

bool GglRenderState::beginSilhouettePass()
{
    return beginPass(GDrawPass::silhouette);
}
