#include "formats/GMeshExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/GShell.h"
#include "support/TempFolder.h"
#include "vrml/GvScene.h"

namespace {

std::string meshFileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class GMeshExportTest : public testing::Test {
protected:
    // A scene of one shell with the points and the count-prefixed faces.
    static GvNodeHandle sceneOf(const std::vector<Point3<float>>& points, const std::vector<int32_t>& faces)
    {
        GvNodeHandle scene(new GvScene);
        if (!points.empty()) {
            GShell* shell = GShell::constructWithFaces(static_cast<int32_t>(points.size()), points.data(),
                                                       static_cast<int32_t>(faces.size()), faces.data());
            static_cast<GvScene&>(*scene).children.append(shell);
        }
        return scene;
    }

    // The scene exported in the format to a file of the folder; result receives exportScene's answer.
    std::string exported(const GvNodeHandle& scene, int32_t format, int32_t* result = nullptr)
    {
        const std::filesystem::path path = std::filesystem::path(folder_.path()) / "out.mesh";
        int32_t answer;
        {
            GMeshExport exporter(path.wstring().c_str());
            exporter.setFormat(format);
            answer = exporter.exportScene(static_cast<GvScene&>(*scene));
        }
        if (result != nullptr)
            *result = answer;
        return meshFileText(path);
    }

    testsupport::TempFolder folder_{"gmeshexport"};
};

const std::vector<Point3<float>> kMeshSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST_F(GMeshExportTest, ObjWritesFacesAsFans)
{
    // A quad becomes two triangles; a face of two indexes writes nothing and the next face reads on.
    int32_t result = -1;
    const std::string obj = exported(sceneOf(kMeshSquare, {4, 0, 1, 2, 3, 2, 0, 1, 3, 3, 2, 1}), GMeshExport::kObj, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(obj, "#begin scene\n"
                   "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                   "f 1 2 3\nf 1 3 4\nf 4 3 2\n"
                   "#end scene\n");
}

TEST_F(GMeshExportTest, StlNormalsPointOutward)
{
    const struct {
        std::vector<Point3<float>> points;
        const char* normal;
    } cases[] = {
        // Counter-clockwise seen from +z.
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "facet normal 0 0 1\n"},
        {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, "facet normal 0 0 -1\n"},
        // Three points on a line.
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, "facet normal 0 0 0\n"},
    };
    for (const auto& c : cases) {
        int32_t result = -1;
        const std::string stl = exported(sceneOf(c.points, {3, 0, 1, 2}), GMeshExport::kStl, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(stl.rfind("solid scene\n", 0), 0u) << stl;
        EXPECT_NE(stl.find(std::string(c.normal) + "outer loop\nvertex "), std::string::npos) << stl;
        EXPECT_NE(stl.find("endloop\nendfacet\nendsolid scene\n"), std::string::npos) << stl;
    }
}

TEST_F(GMeshExportTest, FailuresAnswerMinusOne)
{
    // No shape: nothing collected, the file stays empty.
    int32_t result = 0;
    EXPECT_EQ(exported(sceneOf({}, {}), GMeshExport::kStl, &result), "");
    EXPECT_EQ(result, -1);
    // A format that is none of the mesh formats.
    exported(sceneOf(kMeshSquare, {4, 0, 1, 2, 3}), GioTraversal::kX3d, &result);
    EXPECT_EQ(result, -1);

    const GvNodeHandle scene = sceneOf(kMeshSquare, {4, 0, 1, 2, 3});
    // A file that cannot be opened, and one whose writes fail.
    for (const char* path : {"/no-such-folder/out.stl", "/dev/full"}) {
        GMeshExport exporter(std::filesystem::path(path).wstring().c_str());
        exporter.setFormat(GMeshExport::kStl);
        EXPECT_EQ(exporter.exportScene(static_cast<GvScene&>(*scene)), -1) << path;
    }
}

}  // namespace
