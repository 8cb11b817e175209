#include "nodes/environment/GvBackground.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/GShellI.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/texturing/GvImageTexture.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"

RT_DEFINE_TYPE(GvBackground, GvBackgroundNode)
GV_DEFINE_FIELD_TABLE(GvBackground)

namespace {

constexpr int32_t kColumns = 13;
constexpr double kPi = std::numbers::pi;

// Cube faces seen from inside (looking along -z, up +y), texture corners (0,0) (1,0) (1,1) (0,1).
constexpr Point3<float> kBackFace[4] = {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
constexpr Point3<float> kFrontFace[4] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
constexpr Point3<float> kBottomFace[4] = {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}};
constexpr Point3<float> kTopFace[4] = {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}};
constexpr Point3<float> kLeftFace[4] = {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}};
constexpr Point3<float> kRightFace[4] = {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}};

}  // namespace

GvBackground::GvBackground()
{
    const float black[3] = {0.0f, 0.0f, 0.0f};
    skyColor.setValue(3, black);
    skyColor.setDefault(true);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 10, 11, 11, 4);
    addSetBind(table, 0);
    table.addFieldWithCodes(L"groundAngle", groundAngle, E::kExposedField, 0, 0, 1, 0, 0);
    table.addFieldWithCodes(L"groundColor", groundColor, E::kExposedField, 0, 1, 2, 1, 1);
    table.addFieldWithCodes(L"backUrl", backUrl, E::kExposedField, 0, 2, 3, 2, -1);
    table.addFieldWithCodes(L"bottomUrl", bottomUrl, E::kExposedField, 0, 3, 4, 3, -1);
    table.addFieldWithCodes(L"frontUrl", frontUrl, E::kExposedField, 0, 4, 5, 4, -1);
    table.addFieldWithCodes(L"leftUrl", leftUrl, E::kExposedField, 0, 5, 6, 5, -1);
    table.addFieldWithCodes(L"rightUrl", rightUrl, E::kExposedField, 0, 6, 7, 6, -1);
    table.addFieldWithCodes(L"topUrl", topUrl, E::kExposedField, 0, 7, 8, 7, -1);
    table.addFieldWithCodes(L"skyAngle", skyAngle, E::kExposedField, 0, 8, 9, 8, 2);
    table.addFieldWithCodes(L"skyColor", skyColor, E::kExposedField, 0, 9, 10, 9, 3);
    table.addFieldWithCodes(L"isBound", isBound, E::kEventOut, 0, -1, -1, 10, -1);
    table.addFieldWithCodes(L"metadata", metadata, E::kExposedField, E::kX3dField, -1, -1, -1, -1);
    table.completeCoding();
}

Point3<float> GvBackground::getClearColor() const
{
    const int32_t count = skyColor.getCount();
    return count > 0 ? skyColor[count - 1] : Point3<float>{0.0f, 0.0f, 0.0f};
}

int32_t GvBackground::fieldChanged(GvField* field)
{
    if (isBound.getValue() != 0 && field != &isBound)
        setRedraw();
    built = false;
    return GvBackgroundNode::fieldChanged(field);
}

GShellI* GvBackground::buildSkySphere(Sphere kind, int32_t angleCount, const float* angles, int32_t colorCount,
                                      const Point3<float>* colors)
{
    const int32_t rows = angleCount >= 1 ? angleCount + 1 : 7;
    const int32_t count = kColumns * rows;
    std::vector<Point3<float>> points(static_cast<size_t>(count));
    std::vector<Point3<float>> normals(static_cast<size_t>(count));
    std::vector<Point3<float>> texCoords(static_cast<size_t>(count));
    std::vector<ShellVertexIndexRecord> tuples(static_cast<size_t>(count));
    for (int32_t j = 0; j < rows; ++j) {
        // Without angles the rows are spread evenly; no angle beyond the list is read.
        double g = 0.0;
        if (j > 0)
            g = angleCount >= 1 ? static_cast<double>(angles[j - 1]) : kPi * j / rows;
        if (kind == Sphere::ground)
            g = kPi - g;
        const int32_t colorIndex = colorCount > 0 ? std::min(j, colorCount - 1) : 0;
        for (int32_t i = 0; i < kColumns; ++i) {
            const double theta = i * 0.5235988 - 1.5707964;
            const Point3<float> direction{static_cast<float>(std::sin(g) * std::cos(theta)),
                                          static_cast<float>(std::cos(g)),
                                          static_cast<float>(std::sin(g) * std::sin(theta))};
            const int32_t index = i * rows + j;
            const auto at = static_cast<size_t>(index);
            points[at] = direction * 2.0f;
            normals[at] = direction;
            texCoords[at] = {1.0f - static_cast<float>(i) / 12.0f, static_cast<float>(j) / static_cast<float>(rows - 1),
                             0.0f};
            tuples[at] = {index, index, colorIndex, index};
        }
    }
    std::vector<int32_t> faces;
    faces.reserve(static_cast<size_t>(5 * 12 * (rows - 1)));
    for (int32_t c = 0; c < 12; ++c) {
        for (int32_t j = 1; j < rows; ++j) {
            const int32_t m = c * rows + j;
            if (kind == Sphere::ground)
                faces.insert(faces.end(), {4, m, m - 1, m + rows - 1, m + rows});
            else
                faces.insert(faces.end(), {4, m, m + rows, m + rows - 1, m - 1});
        }
    }
    auto* shell = new GShellI;
    shell->setVertices(count, points.data());
    shell->setNormals(count, normals.data(), false);
    shell->setTexCoordSetCount(1);
    shell->setTexCoords2(0, count, texCoords.data());
    if (colorCount > 0)
        shell->copyColors(colorCount, colors);
    shell->setTuples(count, tuples.data());
    shell->setFaces(static_cast<int32_t>(faces.size()), faces.data());
    shell->update();
    shell->pending &= ~GShell::kPendingNormals;
    return shell;
}

GvNode* GvBackground::makeImageFace(const Point3<float> corners[4], const GvMFString& urls,
                                    GvBrowserServices* browser)
{
    GvNodeHandle quad(makeTexturedQuad(corners));
    auto* texture = new GvImageTexture;
    texture->url.copyFrom(urls);
    texture->repeatS.setValue(false);
    texture->repeatT.setValue(false);
    auto* appearance = new GvAppearance;
    appearance->texture.setValue(texture, false);
    return makeShellShape(quad.get(), appearance, browser);
}

bool GvBackground::buildShapes(GglRenderTraversal& traversal)
{
    built = true;
    covered = false;
    shapes.removeAll();
    const int32_t d = skyColor.getCount();
    const int32_t a = groundColor.getCount();
    const GvMFUrl* const urls[6] = {&backUrl, &frontUrl, &bottomUrl, &topUrl, &leftUrl, &rightUrl};
    bool anyUrl = false;
    for (const GvMFUrl* list : urls)
        anyUrl = anyUrl || list->getCount() > 0;

    GvNodeHandle sky;
    GvNodeHandle ground;
    if (traversal.deferredShadingPass) {
        if (!anyUrl && d >= 1)
            sky = GvNodeHandle(buildSkySphere(Sphere::sky, skyAngle.getCount(), skyAngle.storage().data(), d, skyColor.storage().data()));
        if (a >= 1)
            ground = GvNodeHandle(
                buildSkySphere(Sphere::ground, groundAngle.getCount(), groundAngle.storage().data(), a, groundColor.storage().data()));
    } else {
        if (d >= 2 && skyAngle.getCount() > 0)
            sky = GvNodeHandle(buildSkySphere(Sphere::sky, skyAngle.getCount(), skyAngle.storage().data(), d, skyColor.storage().data()));
        if (a >= 2 && groundAngle.getCount() > 0)
            ground = GvNodeHandle(
                buildSkySphere(Sphere::ground, groundAngle.getCount(), groundAngle.storage().data(), a, groundColor.storage().data()));
    }
    const int32_t skyAngles = skyAngle.getCount();
    const int32_t groundAngles = groundAngle.getCount();
    covered = sky && ground && skyAngles > 0 && groundAngles > 0 &&
              skyAngle[skyAngles - 1] >= kPi - groundAngle[groundAngles - 1];
    if (!sky && !ground && !anyUrl)
        return false;

    GvBrowserServices* browser = traversal.browser;
    const bool frontOnly = frontUrl.getCount() > 0 && backUrl.getCount() == 0 && bottomUrl.getCount() == 0 &&
                           topUrl.getCount() == 0 && leftUrl.getCount() == 0 && rightUrl.getCount() == 0;
    if (frontOnly)
        shapes.append(makeImageFace(kFrontFace, frontUrl, browser));
    if (sky)
        shapes.append(makeShellShape(sky.get(), nullptr, browser));
    if (ground)
        shapes.append(makeShellShape(ground.get(), nullptr, browser));
    const struct {
        const Point3<float>* corners;
        const GvMFUrl* urls;
    } faces[] = {{kBackFace, &backUrl},     {kFrontFace, &frontUrl}, {kBottomFace, &bottomUrl},
                 {kTopFace, &topUrl},       {kLeftFace, &leftUrl},   {kRightFace, &rightUrl}};
    for (const auto& face : faces) {
        if (face.urls->getCount() == 0 || (frontOnly && face.urls == &frontUrl))
            continue;
        shapes.append(makeImageFace(face.corners, *face.urls, browser));
    }
    return true;
}

int32_t GvBackground::renderBackground(GTraversal& traversal, bool clearOnly)
{
    GglRenderTraversal* render = renderWalk(traversal);
    if (render == nullptr)
        return 0;
    if (skyColor.getCount() > 0) {
        applyClearColor(*render);
        if (clearOnly)
            return 1;
    }
    if (!built && !buildShapes(*render))
        return 0;
    if (shapes.getCount() == 0)
        return 0;
    GCamera* current = render->viewCamera != nullptr ? render->viewCamera : render->frustumCamera;
    if (current == nullptr)
        return 0;
    GCamera camera(*current);
    camera.nearDistance = 0.1;
    camera.farDistance = 5.0;
    camera.explicitProjectionSet = false;
    // The sky turns with the rotations of the background's parents and stays around the eye: their
    // translations and scales do not move it.
    Matrix model;
    if (const Matrix* matrix = render->getMatrix()) {
        Point3<float> scale;
        Point3<float> shear;
        Point3<float> rows[3];
        matrix->orthonormalBasis(scale, shear, rows);
        model.setRows(rows[0], rows[1], rows[2]);
        if (!model.isFinite())
            model.setIdentity();
    }
    Matrix atEye;
    atEye.initTranslation(current->eye);
    model.postMultiply(atEye);
    return drawShapes(*render, camera, model, true);
}
