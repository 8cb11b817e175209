/*
 * Checks the reader for binary mesh files and the node that loads such files from its url list.
 * MeshBytes puts files together in memory chunk by chunk, so a test can leave out, reorder or
 * damage a part. The StaticMeshFile tests hand those bytes straight to the reader and look at the
 * shell or its absence. The StaticMeshNode tests write files to a temporary folder, set the url
 * and call buildShell, then follow the load state, the isLoaded field and the reported errors.
 */
#include "nodes/geometry3d/GvStaticMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GStaticMeshFile.h"
#include "io/GFile.h"
#include "io/GMemoryStreams.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GTraversal.h"

namespace {

// Little-endian mesh file bytes.
struct MeshBytes {
    // The four bytes that open a mesh file. The methods below append to them and return the
    // object, so a whole file can be written as one chain of calls.
    std::vector<uint8_t> bytes{'Q', 'T', 'M', 1};

    MeshBytes& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    MeshBytes& u32(uint32_t v)
    {
        // Lowest byte first: 0x01020304 is written as 04 03 02 01.
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
    MeshBytes& i16(int16_t v)
    {
        // Negative values go out as two's complement, lowest byte first: -32767 is 0x8001 and
        // becomes 01 80.
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        return *this;
    }
    MeshBytes& positions(const std::vector<int16_t>& coordinates)
    {
        // The chunk counts points, not numbers, so nine coordinates are announced as 3. The list
        // length must be a multiple of three for count and data to agree.
        u8(GStaticMeshTag::kPositions).u32(static_cast<uint32_t>(coordinates.size() / 3));
        for (int16_t c : coordinates)
            i16(c);
        return *this;
    }
    MeshBytes& faces(const std::vector<int32_t>& list)
    {
        // Here the count is the length of the list with the face sizes included: 3 0 1 2 is
        // announced as 4.
        u8(GStaticMeshTag::kFaces).u32(static_cast<uint32_t>(list.size()));
        for (int32_t v : list)
            u32(static_cast<uint32_t>(v));
        return *this;
    }
    MeshBytes& tuples(const std::vector<int32_t>& fours)
    {
        // A tuple is four numbers, so twelve numbers are announced as 3 tuples.
        u8(GStaticMeshTag::kTuples).u32(static_cast<uint32_t>(fours.size() / 4));
        for (int32_t v : fours)
            u32(static_cast<uint32_t>(v));
        return *this;
    }
    MeshBytes& end() { return u8(GStaticMeshTag::kEnd); }
};

// Full-scale 16-bit values: 32767 stands for 1000 and -32767 for -1000, so the corners are (0, 0,
// 0), (1000, 0, 0) and (0, -1000, 0).
const std::vector<int16_t> kTriangle = {0, 0, 0, 32767, 0, 0, 0, -32767, 0};

// Reads the bytes and checks each time that success and a filled handle go together. The result
// points into the held node, so it is valid as long as the caller's handle keeps it; it is null
// after a failed read.
GShell* read(const std::vector<uint8_t>& bytes, GvNodeHandle& held)
{
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const HRESULT result = readStaticMeshFile(stream, static_cast<int64_t>(bytes.size()), held);
    EXPECT_EQ(SUCCEEDED(result), held.get() != nullptr);
    return static_cast<GShell*>(held.get());
}

TEST(StaticMeshFile, PositionsAndFacesMakeAPlainShell)
{
    MeshBytes file;
    // An unknown tag between chunks is one byte.
    file.positions(kTriangle).u8(0x63).faces({3, 0, 1, 2}).end();
    GvNodeHandle held;
    GShell* shell = read(file.bytes, held);
    ASSERT_NE(shell, nullptr);
    // With no tuples in the file the result is the plain shell type, not the indexed one.
    EXPECT_EQ(rtCast<GShellI>(shell), nullptr);
    ASSERT_EQ(shell->vertices.getCount(), 3);
    EXPECT_FLOAT_EQ(shell->vertices[1].x, 1000.0f);
    EXPECT_FLOAT_EQ(shell->vertices[2].y, -1000.0f);
    EXPECT_EQ(shell->getFaceCount(), 1);
    // About 500.015 and not 500, because the scale divides by 32767 while 16384 is half of 32768.
    EXPECT_FLOAT_EQ(staticMeshCoordinate(16384), 16384.0f * 1000.0f / 32767.0f);
}

TEST(StaticMeshFile, TuplesMakeAnIndexedShell)
{
    MeshBytes file;
    // The tuples come before the positions they index, so their indices can be checked only after
    // the later chunk has been read.
    file.tuples({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}).positions(kTriangle).faces({3, 0, 1, 2}).end();
    GvNodeHandle held;
    auto* shell = rtCast<GShellI>(read(file.bytes, held));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->tuples.getCount(), 3);
}

TEST(StaticMeshFile, BadFilesGiveNoShell)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        MeshBytes file;
        file.positions(kTriangle).faces({3, 0, 1, 2}).end();
        // Changes the last of the four opening bytes; the rest of the file is still well formed.
        file.bytes[3] = 2;
        cases.push_back({"another magic", file.bytes});
    }
    // 20 bytes claiming 0xFFFFFFFF records: refused before anything is allocated.
    cases.push_back({"count past the end", MeshBytes{}.u8(GStaticMeshTag::kFaces).u32(0xFFFFFFFFu).u32(3).u32(0).u8(1).u8(2).u8(12).bytes});
    cases.push_back({"no end chunk", MeshBytes{}.positions(kTriangle).faces({3, 0, 1, 2}).bytes});
    // Three positions allow the indices 0 to 2, so 3 is the first one outside.
    cases.push_back({"face index past the positions", MeshBytes{}.positions(kTriangle).faces({3, 0, 1, 3}).end().bytes});
    // The face claims four corners, but only three numbers follow in the list.
    cases.push_back({"face count past the list", MeshBytes{}.positions(kTriangle).faces({4, 0, 1, 2}).end().bytes});
    // The faces are fine by themselves, since three tuples exist; it is the second tuple that asks
    // for position 7 of three.
    cases.push_back({"tuple past the positions",
                     MeshBytes{}.tuples({0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0}).positions(kTriangle).faces({3, 0, 1, 2}).end().bytes});
    cases.push_back({"nine texture sets", MeshBytes{}.positions(kTriangle).faces({3, 0, 1, 2}).u8(GStaticMeshTag::kTexCoords).u32(9).bytes});
    cases.push_back({"nothing but the end", MeshBytes{}.end().bytes});
    for (const Case& c : cases) {
        // A new handle for each case, so that a shell from an earlier one cannot be mistaken for a
        // result.
        GvNodeHandle held;
        EXPECT_EQ(read(c.bytes, held), nullptr) << c.what;
    }
    // Guards the size named above: 4 opening bytes, 1 tag, three 4-byte numbers and 3 single bytes
    // make 20. The case is found by its place in the list, so it has to stay second.
    EXPECT_EQ(cases[1].bytes.size(), 20u);
}

// Gives each test a fresh node, a traversal that reports into a recorder and a temporary folder
// from which files may be read.
class StaticMeshNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        traversal.browser = &services;
        // Local files are read from allowed roots. The list of roots outlives the test object,
        // which is why TearDown resets it for the tests that follow.
        addAllowedLocalRoot(folder.wide("").c_str());
    }
    void TearDown() override { resetAllowedLocalRoots(); }
    GvStaticMesh& node() { return static_cast<GvStaticMesh&>(*hold); }
    void setUrl(const std::wstring& value)
    {
        const wchar_t* entry = value.c_str();
        node().url.setValues(1, &entry);
    }

    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle hold{new GvStaticMesh};
    testsupport::TempFolder folder{"static-mesh"};
};

TEST_F(StaticMeshNode, EmptyUrlNeverLoads)
{
    node().buildShell(traversal);
    // The second build shows that the state without a url is stable and does not turn into a
    // failure.
    node().buildShell(traversal);
    EXPECT_EQ(node().loadState(), GvStaticMesh::kStateNoUrl);
    EXPECT_FALSE(node().isLoaded.getValue());
    EXPECT_EQ(node().getShell(), nullptr);
}

TEST_F(StaticMeshNode, MissingFileIsReportedOnce)
{
    setUrl(folder.wide("absent.qtm"));
    node().buildShell(traversal);
    // A failed list is not tried again on the next build, so the error count below stays at one.
    node().buildShell(traversal);
    EXPECT_EQ(node().loadState(), GvStaticMesh::kStateAllFailed);
    ASSERT_EQ(reporter.errors().size(), 1u) << reporter.all();
    // rfind with start 0 matches at the very beginning or not at all, which makes this a prefix
    // test. What follows the arrow is left open.
    EXPECT_EQ(reporter.errors()[0].rfind(L"Error: File not found '" + folder.wide("absent.qtm") + L"' -> ", 0), 0u)
        << reporter.all();
    EXPECT_FALSE(node().isLoaded.getValue());
}

TEST_F(StaticMeshNode, FileOnDiskLoadsAndAUrlChangeStartsAgain)
{
    MeshBytes file;
    file.positions(kTriangle).faces({3, 0, 1, 2}).end();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the node reads it. Binary mode keeps the bytes from being translated.
    std::ofstream(folder.file("mesh.qtm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    const std::wstring bad = folder.wide("bad.qtm");
    std::ofstream(folder.file("bad.qtm")) << "not a mesh";
    const std::wstring absent = folder.wide("absent.qtm");
    const std::wstring mesh = folder.wide("mesh.qtm");
    // The missing file comes first, so the mesh is found only if the node goes on to the second
    // entry.
    const wchar_t* entries[] = {absent.c_str(), mesh.c_str()};
    node().url.setValues(2, entries);
    node().buildShell(traversal);
    EXPECT_EQ(node().loadState(), GvStaticMesh::kStateLoaded) << reporter.all();
    ASSERT_NE(node().getShell(), nullptr);
    EXPECT_TRUE(node().isLoaded.getValue());
    EXPECT_NE(node().getShell()->attributes & GShell::kAttributeFlat, 0u);
    // A missing entry is no error as long as a later one loads; compare the single missing file
    // above, which is reported.
    EXPECT_TRUE(reporter.errors().empty()) << "the list went on past the missing entry";

    setUrl(bad);
    // Setting the url takes back the loaded state at once, before any new build.
    EXPECT_FALSE(node().isLoaded.getValue());
    EXPECT_EQ(node().loadState(), GvStaticMesh::kStateNotStarted);
    node().buildShell(traversal);
    // The file exists but its content is no mesh, which is a different state from finding none of
    // the files.
    EXPECT_EQ(node().loadState(), GvStaticMesh::kStateUnreadable);
    EXPECT_FALSE(node().isLoaded.getValue());
}

}  // namespace
