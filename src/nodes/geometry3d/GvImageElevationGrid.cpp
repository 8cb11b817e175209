/*
 * Makes an elevation grid out of pictures, with one grid point per pixel of the height image.
 * Building writes the heights, dimensions and spacings into the inherited fields and then lets the
 * base class make the shell from them. A second picture can supply colours, resampled to the
 * grid's dimensions, so the grid must have its size before colours are asked for.
 */
#include "nodes/geometry3d/GvImageElevationGrid.h"

#include <vector>

#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/texturing/GvImage.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvImageElevationGrid, GvElevationGrid)
GV_DEFINE_FIELD_TABLE(GvImageElevationGrid)

GvImageElevationGrid::GvImageElevationGrid()
{
    clearFlag(kGrouping);
    // The spacings stay 0 until buildShell derives them from a picture.
    xSpacing.setValue(0.0f);
    zSpacing.setValue(0.0f);
    heightScale.setValue(1.0f);
    for (GvField* field : std::initializer_list<GvField*>{&xSpacing, &zSpacing, &heightScale})
        field->setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"xDimension", xDimension, kExposed);
    table.addField(L"xSpacing", xSpacing, kExposed);
    table.addField(L"zDimension", zDimension, kExposed);
    table.addField(L"zSpacing", zSpacing, kExposed);
    table.addField(L"color", color, kExposed);
    table.addField(L"colorPerVertex", colorPerVertex, kExposed);
    table.addField(L"normal", normal, kExposed);
    table.addField(L"normalPerVertex", normalPerVertex, kExposed);
    table.addField(L"texCoord", texCoord, kExposed);
    table.addField(L"ccw", ccw, kExposed);
    table.addField(L"solid", solid, kExposed);
    table.addField(L"creaseAngle", creaseAngle, kExposed);
    table.addField(L"height", height, kExposed);
    table.addField(L"heightScale", heightScale, kExposed);
    table.addField(L"heightImage", heightImage, kExposed);
    table.addField(L"colorImage", colorImage, kExposed);
    table.addField(L"colorPerHeight", colorPerHeight, kExposed);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvImageElevationGrid::~GvImageElevationGrid() = default;

const GvSFImage* GvImageElevationGrid::pictureOf(const GvSFNode& field, GTraversal& traversal)
{
    // Null covers an empty field, a node that is not an image, and an image with no picture to
    // give.
    auto* image = rtCast<GvImage>(gvface::resolved(field.getValue()));
    return image != nullptr ? image->getImage(traversal) : nullptr;
}

int32_t GvImageElevationGrid::buildShell(GTraversal& traversal)
{
    // The old shell goes first, so the early returns below leave the node without one.
    setShell(nullptr);
    // A missing or unsuitable node is a failure, -1, whereas an image that has no picture at the
    // moment gives 0.
    if (rtCast<GvImage>(gvface::resolved(heightImage.getValue())) == nullptr)
        return -1;
    const GvSFImage* picture = pictureOf(heightImage, traversal);
    if (picture == nullptr)
        return 0;
    const int32_t width = picture->getWidth();
    const int32_t rows = picture->getHeight();
    const int32_t bytes = picture->getComponents();
    const uint8_t* pixels = picture->getPixels();
    // A full byte of 255 reaches heightScale itself: with a scale of 10, a byte of 51 becomes a
    // height of 2.
    const float scale = heightScale.getValue() / 255.0f;
    // Widened before multiplying, so that a large picture does not overflow 32 bits.
    std::vector<float> heights(static_cast<size_t>(width) * static_cast<size_t>(rows));
    // Only the first component of a pixel counts as height; with 3 components, pixel 4 is read
    // from byte 12.
    for (size_t p = 0; p < heights.size(); ++p)
        heights[p] = static_cast<float>(pixels[p * static_cast<size_t>(bytes)]) * scale;
    // Written as changes: routes see the grid the image made.
    height.setValues(static_cast<int32_t>(heights.size()), heights.data());
    xDimension.setValue(width);
    // The spacing shrinks as the picture grows: 4 columns lie 0.25 apart.
    xSpacing.setValue(1.0f / static_cast<float>(width));
    zDimension.setValue(rows);
    zSpacing.setValue(1.0f / static_cast<float>(rows));
    // Comes last because the base class builds from the fields written above.
    return GvElevationGrid::buildShell(traversal);
}

int32_t GvImageElevationGrid::doRender(GTraversal& traversal)
{
    // Only the requests matter here and their results are dropped; buildShell and getImageColors
    // fetch the pictures again for themselves.
    pictureOf(heightImage, traversal);
    pictureOf(colorImage, traversal);
    return GvElevationGrid::doRender(traversal);
}

int32_t GvImageElevationGrid::getImageColors(GTraversal& traversal, PointArray& colors)
{
    const GvSFImage* picture = pictureOf(colorImage, traversal);
    // A count of 0 tells the caller that there are no image colours, and the colour array is left
    // untouched.
    if (picture == nullptr)
        return 0;
    const int32_t width = picture->getWidth();
    const int32_t rows = picture->getHeight();
    const int32_t bytes = picture->getComponents();
    const uint8_t* pixels = picture->getPixels();
    const int32_t columns = xDimension.getValue();
    const int32_t gridRows = zDimension.getValue();
    if (columns < 1 || gridRows < 1)
        return 0;
    // With equal dimensions each grid point takes its own pixel and the index scaling is skipped.
    const bool sameSize = width == columns && rows == gridRows;
    colors.resize(columns * gridRows, false, false);
    Point3<float>* out = colors.writableData();
    // Carries the last colour read, starting from black, so a pixel layout that neither case below
    // handles still writes a defined value.
    Point3<float> previous{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < gridRows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            // A single row or column of the grid samples the image's first.
            const int64_t r = sameSize ? i : gridRows > 1 ? int64_t{i} * (rows - 1) / (gridRows - 1) : 0;
            // First and last columns map to the picture's first and last, and those between round
            // down: 3 columns over a width of 4 read pixels 0, 1 and 3. The 64-bit product keeps
            // large sizes from overflowing.
            const int64_t c = sameSize ? j : columns > 1 ? int64_t{j} * (width - 1) / (columns - 1) : 0;
            // One or two components are read as grey from the first byte, three or four as red,
            // green and blue; a second component beside grey, or a fourth, is ignored.
            const uint8_t* pixel = pixels + (r * width + c) * bytes;
            if (bytes <= 2)
                previous = Point3<float>{pixel[0] / 255.0f, pixel[0] / 255.0f, pixel[0] / 255.0f};
            else if (bytes <= 4)
                previous = Point3<float>{pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f};
            // Row by row, in the same order as the heights, so colour and height of a grid point
            // share an index.
            out[i * columns + j] = previous;
        }
    }
    return colors.getCount();
}
