/*
 * Checks how X3D text that declares and instantiates prototypes turns into scene objects and
 * logged messages. The fixture gives each test a new scene and log; readScene wraps a body in X3D
 * and Scene tags and parses it into that scene, and the test then looks up names, prototype
 * records and messages. Reads made within one test share the scene and the log, so what an earlier
 * read left is still there for a later one.
 */
#include "formats/GvXMLSAXParser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "support/RecordingReporter.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::RecordingReporter;

class GvXMLSAXParserProtoTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The node factory is global to the process: the first test to run builds it and later
        // ones find it set.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        scene_.set(new GvScene);
    }

    void TearDown() override { scene_.set(nullptr); }

    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    int32_t readScene(const std::string& body)
    {
        // The body goes in unchecked, so an unclosed element in it makes the whole document
        // malformed. That gives -1, while a well-formed document with refused parts still gives 0.
        const std::string text = "<X3D profile='Immersive' version='3.2'><Scene>" + body + "</Scene></X3D>";
        return createX3DFromString(text.c_str(), -1, &log, &scene(), nullptr);
    }

    GvNode* named(const wchar_t* name) { return scene().getNameSpace()->findNodeByText(name); }

    GvNodeHandle scene_;
    RecordingReporter log;
};

const char* const kSizedBox = "<ProtoDeclare name='SizedBox'><ProtoInterface>"
                              "<field name='size' type='SFVec3f' accessType='initializeOnly' value='1 1 1'/>"
                              "</ProtoInterface><ProtoBody><Box DEF='Inner'><IS>"
                              "<connect nodeField='size' protoField='size'/></IS></Box></ProtoBody></ProtoDeclare>";

TEST_F(GvXMLSAXParserProtoTest, DeclaredPrototypeIsInstantiatedWithFieldValues)
{
    // The ROUTE stands after the declaration has closed, so its fromNode 'Inner' is looked up
    // among the scene's own names. It is there to provoke the unknown reference message checked at
    // the end.
    ASSERT_EQ(readScene(std::string(kSizedBox) +
                        "<ProtoInstance name='SizedBox' DEF='Big'><fieldValue name='size' value='2 3 4'/>"
                        "</ProtoInstance>"
                        "<ROUTE fromNode='Inner' fromField='size' toNode='Big' toField='size'/>"),
              0);
    auto* proto = rtCast<GvProto>(scene().getNameSpace()->findProto(GAtom(L"SizedBox"), false));
    ASSERT_NE(proto, nullptr) << log.all();
    EXPECT_EQ(proto->body().getCount(), 1);
    EXPECT_EQ(proto->interfaceTable().getNumFields(), 1);
    EXPECT_EQ(scene().protos.getCount(), 1);

    GvNode* instance = named(L"Big");
    ASSERT_NE(instance, nullptr) << log.all();
    GvField* size = instance->getFieldByName(L"size");
    ASSERT_NE(size, nullptr);
    GString text;
    size->toText(text);
    // The instance's 2 3 4 has replaced the interface default of 1 1 1.
    EXPECT_STREQ(text.text(), L"2 3 4");
    // IS with connect ties the body's field to the interface: the expanded Box takes the instance's value.
    auto* expanded = rtCast<GvProtoInstance>(instance);
    ASSERT_NE(expanded, nullptr);
    ASSERT_TRUE(expanded->expand(nullptr));
    ASSERT_EQ(expanded->expansion().getCount(), 1);
    GvField* boxSize = expanded->expansion().get1Value(0)->getFieldByName(L"size");
    ASSERT_NE(boxSize, nullptr);
    boxSize->toText(text);
    EXPECT_STREQ(text.text(), L"2 3 4");
    // The body's names stay inside the declaration.
    EXPECT_EQ(named(L"Inner"), nullptr);
    EXPECT_TRUE(log.saw(L"Unknown node reference \"Inner\"")) << log.all();
    // IS stands inside a ProtoBody here, so the complaint about a misplaced IS must not appear.
    EXPECT_FALSE(log.saw(L"IS")) << log.all();
}

TEST_F(GvXMLSAXParserProtoTest, InstancesWithoutAPrototype)
{
    // With no prototype declared, the name 'Group' falls back to the built-in node type, and
    // 'NULL' clears the geometry that the Box had just filled. A fieldValue without a value
    // attribute is passed over without a message, even for an unknown field.
    ASSERT_EQ(readScene("<ProtoInstance name='Group' DEF='Built'/>"
                        "<Shape DEF='S'><Box/><ProtoInstance name='NULL' containerField='geometry'/></Shape>"
                        "<ProtoInstance name='Group' DEF='G'><fieldValue name='nope'/></ProtoInstance>"),
              0);
    ASSERT_NE(named(L"Built"), nullptr);
    EXPECT_STREQ(named(L"Built")->typeName(), L"Group");
    EXPECT_EQ(named(L"S")->getSFNodeField(L"geometry")->getValue(), nullptr);
    EXPECT_TRUE(log.records().empty()) << log.all();

    ASSERT_EQ(readScene("<ProtoInstance name='Group'><fieldValue name='nope' value='1'/></ProtoInstance>"), 0);
    EXPECT_TRUE(log.saw(L"Could not set field 'nope' of 'Group' node\n")) << log.all();
}

TEST_F(GvXMLSAXParserProtoTest, ExternProtoDeclarations)
{
    // The url attribute holds two quoted strings, hence the count of 2 below. The second
    // declaration reuses the name: both stay in the scene's list, but a lookup by name gives the
    // later one.
    ASSERT_EQ(readScene("<ExternProtoDeclare name='Far' url='\"far.x3d#Far\" \"other.x3d\"'>"
                        "<field name='size' type='SFFloat' accessType='initializeOnly' value='2'/>"
                        "</ExternProtoDeclare>"
                        "<ExternProtoDeclare name='Far' url='\"again.x3d\"'/>"),
              0);
    EXPECT_TRUE(log.saw(L"ExternProtoDeclare Field should not specify a value for field 'size'\n")) << log.all();
    EXPECT_TRUE(log.saw(L"Warning: duplicate EXTERNPROTO in context Far")) << log.all();
    ASSERT_EQ(scene().protos.getCount(), 2);
    auto* first = rtCast<GvExternProto>(scene().protos.get1Value(0));
    auto* second = rtCast<GvExternProto>(scene().protos.get1Value(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scene().getNameSpace()->findProto(GAtom(L"Far"), false), second);
    EXPECT_EQ(first->url.getCount(), 2);
    ASSERT_EQ(first->interfaceTable().getNumFields(), 1);
    // The value='2' was reported and then dropped, so the entry has no default.
    EXPECT_EQ(first->interfaceTable().getEntry(0)->defaultValue, nullptr);
}

TEST_F(GvXMLSAXParserProtoTest, InterfaceElementsOutsideTheirPlace)
{
    ASSERT_EQ(readScene("<Transform DEF='Plain'/>"), 0);
    // Field count of an untouched Transform, taken as the baseline: a field wrongly added to T
    // would make its table longer.
    const int32_t before = named(L"Plain")->getFieldTable()->getNumFields();
    ASSERT_EQ(readScene("<Transform DEF='T'><field name='extra' type='SFFloat' value='1'/>"
                        "<IS><connect nodeField='translation' protoField='where'/></IS></Transform>"),
              0);
    EXPECT_TRUE(log.saw(L"IS Element only expected in ProtoDeclare \n")) << log.all();
    EXPECT_TRUE(log.saw(L"Field declarations not allowed in a 'Transform' node")) << log.all();
    EXPECT_EQ(named(L"T")->getFieldByName(L"extra"), nullptr);
    EXPECT_EQ(named(L"T")->getFieldTable()->getNumFields(), before);
}

TEST_F(GvXMLSAXParserProtoTest, MalformedDocumentInsideADeclarationRestoresTheScope)
{
    // Group, ProtoBody and ProtoDeclare are still open when the wrapper's Scene end tag arrives,
    // so parsing stops in the middle of the declaration.
    EXPECT_EQ(readScene("<ProtoDeclare name='Open'><ProtoBody><Group DEF='Half'>"), -1);
    EXPECT_EQ(named(L"Half"), nullptr);
    EXPECT_EQ(scene().getNameSpace()->findProto(GAtom(L"Open"), false), nullptr);
    // Reading into the same scene again shows that names go to the scene's own scope; if the
    // prototype's scope were still current, 'After' would not be found.
    ASSERT_EQ(readScene("<Group DEF='After'/>"), 0) << log.all();
    EXPECT_NE(named(L"After"), nullptr);
}

}  // namespace
