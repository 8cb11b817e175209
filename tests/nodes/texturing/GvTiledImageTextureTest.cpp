// The TiledImageTexture on OpenGL: an ImageTexture that never repeats and, with no tiling back end, makes
// one ordinary texture and sends no tile outputs.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvTiledImageTexture.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"

namespace {

class TiledTexture : public GlTextureFixture {
protected:
    TiledTexture() { addAllowedLocalRoot(folder.wide("").c_str()); }

    testsupport::TempFolder folder{"telvora-tiledtexture"};
};

TEST_F(TiledTexture, LoadsAnOrdinaryClampedTextureWithoutTileOutputs)
{
    ASSERT_NE(state, nullptr);
    std::ofstream(folder.file("wide.ppm"), std::ios::binary)
        << "P6\n64 16\n255\n" + std::string(size_t(64) * 16 * 3, '\x40');
    GvTiledImageTexture& node = make<GvTiledImageTexture>();
    GvFieldTable* table = node.getFieldTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->indexOf(L"repeatS"), -1);
    EXPECT_GE(table->indexOf(L"maxTileSize"), 0);
    EXPECT_GE(table->indexOf(L"tileSize"), 0);
    EXPECT_FALSE(node.repeatS.getValue());
    EXPECT_FALSE(node.repeatT.getValue());
    EXPECT_FALSE(node.allowsBackgroundLoad());

    node.url.appendWithoutTouch(GString(folder.wide("wide.ppm").c_str()));
    node.maxTileSize.setValue(32.0f, 32.0f);
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
    EXPECT_TRUE(node.isLoaded.getValue());
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_EQ(node.size.getValue().x, 0.0f);
    EXPECT_EQ(node.tileSize.getValue().x, 0.0f);
    EXPECT_EQ(node.aspect.getValue(), 0.0f);
}

}  // namespace
