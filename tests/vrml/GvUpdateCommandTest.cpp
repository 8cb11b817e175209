#include "vrml/GvUpdateCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "support/TempFolder.h"
#include "vrml/AStream.h"
#include "vrml/GvNumericFields.h"

// A node with one float to deliver into.
class GvUpdateTestTarget : public GvNode {
    RT_DECLARE_TYPE(GvUpdateTestTarget);
    GV_DECLARE_FIELD_TABLE();

    GvUpdateTestTarget()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"level", level, GvFieldEntry::kExposedField);
        table.addEventIn(L"set_nothing", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat, nullptr);
    }

    GvSFFloat level;
};
RT_DEFINE_TYPE(GvUpdateTestTarget, GvNode)
GV_DEFINE_FIELD_TABLE(GvUpdateTestTarget)

namespace {

constexpr int32_t kLevelIndex = 0;
constexpr int32_t kNoFieldIndex = 1;

class GvUpdateCommandTest : public ::testing::Test {
protected:
    GvUpdateCommandTest()
        : targetHandle_(new GvUpdateTestTarget), target(static_cast<GvUpdateTestTarget&>(*targetHandle_))
    {
    }

    // A command on the target's level; owned by the updates list.
    GvUpdateCommand* addCommand(int32_t kind, double at, float value, int32_t index = kLevelIndex)
    {
        auto* command = new GvUpdateCommand(kind, at);
        command->node.setValue(&target);
        command->setTarget(index, target.getFieldTable()->getEntry(index), new GvSFFloat(value));
        updates.append(command);
        return command;
    }

    GvNodeHandle targetHandle_;

public:
    GvUpdateTestTarget& target;
    GvMFNode updates;
};

TEST_F(GvUpdateCommandTest, InterpolationDeliversTheMidpointAndStaysUntilItsEnd)
{
    GvUpdateCommand* command = addCommand(GvUpdateCommand::kInterpolate, 10.0, 0.0f);
    command->setRange(new GvSFFloat(2.0f), new GvSFFloat(6.0f), 2.0);

    EXPECT_EQ(command->apply(11.0), 2);
    EXPECT_FLOAT_EQ(target.level.getValue(), 4.0f);

    target.level.setValue(0.0f);
    EXPECT_EQ(runUpdates(updates, 11.0), 1);
    EXPECT_FLOAT_EQ(target.level.getValue(), 4.0f);
    EXPECT_EQ(updates.getCount(), 1);

    EXPECT_EQ(runUpdates(updates, 12.5), 1);
    EXPECT_FLOAT_EQ(target.level.getValue(), 6.0f);
    EXPECT_EQ(updates.getCount(), 0);
}

TEST_F(GvUpdateCommandTest, DueCommandsLeaveTheListAndFutureOnesWait)
{
    addCommand(GvUpdateCommand::kSetField, 5.0, 1.5f);
    GvUpdateCommand* future = addCommand(GvUpdateCommand::kSetFieldToo, 9.0, 7.0f);
    GvUpdateCommand* eventOnly = addCommand(GvUpdateCommand::kSetField, 4.0, 3.0f, kNoFieldIndex);
    addCommand(20, 1.0, 8.0f);

    updates.clearChanged();
    target.level.clearChanged();
    EXPECT_EQ(runUpdates(updates, 5.0), 3);
    EXPECT_FLOAT_EQ(target.level.getValue(), 1.5f);
    // Every applied command left, also the one with nothing to deliver into and the unknown kind.
    ASSERT_EQ(updates.getCount(), 1);
    EXPECT_EQ(updates.get1Value(0), future);
    EXPECT_TRUE(updates.isChanged());
    (void)eventOnly;

    EXPECT_EQ(runUpdates(updates, 9.0), 1);
    EXPECT_FLOAT_EQ(target.level.getValue(), 7.0f);
    EXPECT_EQ(updates.getCount(), 0);
}

TEST_F(GvUpdateCommandTest, KindsAndMissingValuesDeliverNothingElse)
{
    GvUpdateCommand insert(GvUpdateCommand::kInsertAt, 0.0);
    EXPECT_EQ(insert.apply(1.0), 1);
    GvUpdateCommand unknown(14, 0.0);
    EXPECT_EQ(unknown.apply(1.0), 0);

    // A value of another field type is not assigned.
    GvUpdateCommand wrongType(GvUpdateCommand::kSetField, 0.0);
    wrongType.node.setValue(&target);
    wrongType.setTarget(kLevelIndex, nullptr, new GvMFFloat);
    target.level.setValue(2.0f);
    EXPECT_EQ(wrongType.apply(1.0), 1);
    EXPECT_FLOAT_EQ(target.level.getValue(), 2.0f);

    // An interpolation without its range finishes without delivering.
    GvUpdateCommand noRange(GvUpdateCommand::kInterpolate, 0.0);
    noRange.node.setValue(&target);
    noRange.setTarget(kLevelIndex, nullptr, new GvSFFloat(9.0f));
    EXPECT_EQ(noRange.apply(5.0), 1);
    EXPECT_FLOAT_EQ(target.level.getValue(), 2.0f);
}

TEST(GvUpdateCommandFieldsTest, NewCommandIsDueAtItsTime)
{
    GvNodeHandle handle(rtCast<GvNode>(GvUpdateCommand::classType().createInstance()));
    ASSERT_NE(handle.get(), nullptr);
    auto& made = static_cast<GvUpdateCommand&>(*handle);
    EXPECT_EQ(made.command, GvUpdateCommand::kInsertAt);
    EXPECT_EQ(made.at.getValue(), 0.0);

    GvUpdateCommand command(GvUpdateCommand::kSetField, 3.5);
    EXPECT_EQ(command.at.getValue(), 3.5);
    EXPECT_FALSE(command.at.isDefault());
    EXPECT_EQ(command.position, GvUpdateCommand::kPositionLast);
    EXPECT_EQ(command.targetIndex, -1);
    EXPECT_EQ(command.duration, 1.0);
    const GvFieldTable* table = command.getFieldTable();
    ASSERT_EQ(table->getNumFields(), 2);
    EXPECT_EQ(table->indexOf(L"at"), 0);
    EXPECT_EQ(table->indexOf(L"node"), 1);
}

class GvUpdateCommandWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.path().empty());
        list_ = new GvMetadataFloat;
        listHandle_.set(list_);
        list_->setName(L"Data");
    }

    std::string written(GvUpdateCommand& command)
    {
        {
            AStream stream(path_.wstring().c_str(), "w");
            stream.syntax = AStream::kClassic;
            command.writeCommand(stream, nullptr);
        }
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A command on the list's "value" carrying one float.
    void aim(GvUpdateCommand& command, float value)
    {
        command.node.setValue(list_);
        const int32_t index = list_->getFieldTable()->indexOf(L"value");
        auto* values = new GvMFFloat;
        values->setValues(1, &value);
        command.setTarget(index, list_->getFieldTable()->getEntry(index), values);
    }

    testsupport::TempFolder folder_{"update-command"};
    const std::filesystem::path path_{folder_.file("command.txt")};
    GvMetadataFloat* list_ = nullptr;
    GvNodeHandle listHandle_;
};

TEST_F(GvUpdateCommandWriteTest, AppendAtTheEndAndInsertAtAPosition)
{
    GvUpdateCommand command(GvUpdateCommand::kAppendOrInsertAt, 0.0);
    aim(command, 2.5f);
    const std::string atEnd = written(command);
    EXPECT_NE(atEnd.find("APPEND TO Data.value"), std::string::npos) << atEnd;
    EXPECT_NE(atEnd.find("2.5"), std::string::npos) << atEnd;
    EXPECT_EQ(atEnd.find('['), std::string::npos) << atEnd;

    command.position = 0;
    command.index.setValue(3);
    const std::string inside = written(command);
    EXPECT_NE(inside.find("INSERT AT Data.value[3]"), std::string::npos) << inside;
}

TEST_F(GvUpdateCommandWriteTest, TextFormsOfTheOtherKinds)
{
    struct Case {
        int32_t kind;
        int32_t position;
        const char* expected;
    };
    const Case cases[] = {
        {GvUpdateCommand::kDeleteNode, GvUpdateCommand::kPositionLast, "DELETE Data"},
        {GvUpdateCommand::kDeleteElement, GvUpdateCommand::kPositionLast, "DELETE LAST Data.value"},
        {GvUpdateCommand::kDeleteElement, 0, "DELETE Data.value[1]"},
        {GvUpdateCommand::kSetField, 0, "REPLACE Data.value BY"},
        {GvUpdateCommand::kReplaceElement, GvUpdateCommand::kPositionLast, "REPLACE LAST Data.value BY"},
        {GvUpdateCommand::kReplaceElement, 0, "REPLACE Data.value[1] BY"},
        {GvUpdateCommand::kReplaceScene, 0, "REPLACE SCENE BY"},
        {GvUpdateCommand::kDeleteRoute, 0, "DELETE ROUTE Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GvUpdateCommand command(c.kind, 0.0);
        aim(command, 1.0f);
        command.position = c.position;
        command.index.setValue(1);
        const std::string text = written(command);
        EXPECT_EQ(text.rfind(c.expected, text.find_first_not_of(" \n")), text.find_first_not_of(" \n")) << text;
    }

    GvUpdateCommand interpolate(GvUpdateCommand::kInterpolate, 0.0);
    aim(interpolate, 1.0f);
    EXPECT_EQ(written(interpolate), "");
}

TEST_F(GvUpdateCommandWriteTest, SharedUnnamedNodeIsGivenATypeName)
{
    list_->setName(L"");
    GvNodeHandle secondHolder(list_);
    GvUpdateCommand command(GvUpdateCommand::kDeleteNode, 0.0);
    command.node.setValue(list_);
    EXPECT_NE(written(command).find("DELETE _MetadataFloat"), std::string::npos);
    EXPECT_STREQ(list_->getName().text(), L"_MetadataFloat");
}

}  // namespace
