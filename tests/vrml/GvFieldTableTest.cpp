/*
 * Checks how a node class describes its fields in a table shared by its instances, and how text is
 * read through that table. Small probe nodes register entries in their constructors, and the tests
 * then look these up by index, by event name and by type, or renumber their codes. The reading
 * tests wrap a string in a parser, hand it to a node or to the static declaration readers, and
 * compare field values, entries and recorded messages. Probe tables are static and outlive a test,
 * so no test may assume that it builds the first one. GvDeclaringProbe is the exception, with a
 * fresh table in each object.
 */
#include "vrml/GvFieldTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FieldTestSupport.h"
#include "io/GReporter.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using fieldtest::Level;
using MessageLog = fieldtest::RecordingReporter;

// Ties a parser to one string and to a log of its own. The parser holds the address of that log,
// so a copy of this struct would still report into the log of the original.
struct TableTextInput {
    explicit TableTextInput(const wchar_t* text)
    {
        parser.setInputString(text);
        parser.reporter = &log;
        parser.sourceName = L"test.wrl";
    }
    // Shows where reading stopped, by taking the next character from the parser. The 0 is what
    // comes back if the parser stores nothing, and it can't be mistaken for a brace or a letter.
    wchar_t next()
    {
        wchar_t c = 0;
        parser.nextChar(c);
        return c;
    }
    // Declared before the parser so that it is destroyed after it; the parser keeps a pointer to
    // it.
    MessageLog log;
    GvTextParser parser;
};

// A class shaped like the transform-like nodes: plain, exposed and event entries, and a handler event.
class GvTableProbe : public GvNode {
    RT_DECLARE_TYPE(GvTableProbe);
    GV_DECLARE_FIELD_TABLE();

    // The order of these calls fixes the entry indices the tests use as plain numbers: size 0,
    // translation 1, touchTime 2, scale 3, set_bind 4, count 5. A new entry belongs at the end,
    // and the expected count of 6 must then change too.
    GvTableProbe()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        // The 1.5 is the default kept in the entry, not the value of this node's own member. The
        // new expression runs for each instance, including those that find the table already
        // built.
        table.addField(L"size", size, GvFieldEntry::kField, new GvSFFloat(1.5f));
        table.addField(L"translation", translation, GvFieldEntry::kExposedField);
        table.addField(L"touchTime", touchTime, GvFieldEntry::kEventOut);
        table.addField(L"scale", scale, GvFieldEntry::kEventIn);
        // The entry stands for a method instead of a member field, so it has no field object to
        // point to. The cast turns a pointer to a method of this class into the general handler
        // type, which is valid only when it is called on a GvTableProbe.
        table.addEventIn(L"set_bind", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GvTableProbe::onBind));
        table.addField(L"count", count, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
        // Has to be read while the builder is still in scope. It tells the instance that filled
        // the table from those that merely use it.
        sawRegistering = table.registering();
    }

    // Answers an arbitrary 7 and keeps the pointer, so a test can see that both the argument and
    // the result pass through callHandler unchanged.
    int32_t onBind(GvField* value)
    {
        lastBind = value;
        return 7;
    }

    GvSFFloat size;
    GvSFVec3f translation;
    GvSFTime touchTime;
    GvSFFloat scale;
    GvSFInt32 count;
    // Not owned: it points at whatever field the caller passed.
    GvField* lastBind = nullptr;
    bool sawRegistering = false;
};

RT_DEFINE_TYPE(GvTableProbe, GvNode)
GV_DEFINE_FIELD_TABLE(GvTableProbe)

class GvEmptyProbe : public GvNode {
    RT_DECLARE_TYPE(GvEmptyProbe);
    GV_DECLARE_FIELD_TABLE();

    // Runs the builder without adding anything, which gives the class a table with no entries.
    GvEmptyProbe() { GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable); }
};

RT_DEFINE_TYPE(GvEmptyProbe, GvNode)
GV_DEFINE_FIELD_TABLE(GvEmptyProbe)

// Only the concurrency test constructs it, so its table is built there.
class GvRaceProbe : public GvNode {
    RT_DECLARE_TYPE(GvRaceProbe);
    GV_DECLARE_FIELD_TABLE();

    GvRaceProbe()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"a", a, GvFieldEntry::kField);
        table.addField(L"b", b, GvFieldEntry::kExposedField);
        table.addField(L"c", c, GvFieldEntry::kExposedField);
    }

    GvSFFloat a, b, c;
};

RT_DEFINE_TYPE(GvRaceProbe, GvNode)
GV_DEFINE_FIELD_TABLE(GvRaceProbe)

// A node that declares its interface in the text: its own table, no field objects of its own.
class GvDeclaringProbe : public GvNode {
    RT_DECLARE_TYPE(GvDeclaringProbe);

    // One table per object instead of one per class, so each test starts with an empty interface.
    // The method is const but hands out a table that can be changed, hence the mutable member.
    GvFieldTable* getFieldTable() const override { return &ownTable; }

    mutable GvFieldTable ownTable;
};

RT_DEFINE_TYPE(GvDeclaringProbe, GvNode)

// A PROTO being defined with the interface the text declares.
GvNodeHandle protoWithInterface(const wchar_t* declarations)
{
    // The proto is returned even if the list can't be read. EXPECT is needed here because a
    // failing ASSERT does a plain return, which doesn't compile in a function that returns a
    // value.
    GvNodeHandle proto(new GvProto);
    TableTextInput input(declarations);
    EXPECT_TRUE(GvFieldTable::readDeclarationList(input.parser, proto.get(), false));
    return proto;
}

// Whether the first node here really registers depends on which tests ran before, so only the
// second one is checked for not registering.
TEST(GvFieldTable, FirstInstanceBuildsTheTableOthersShareIt)
{
    GvTableProbe first;
    GvTableProbe second;
    ASSERT_NE(GvTableProbe::fieldTable, nullptr);
    EXPECT_EQ(first.getFieldTable(), second.getFieldTable());
    EXPECT_EQ(GvTableProbe::fieldTable->getNumFields(), 6);
    EXPECT_FALSE(second.sawRegistering);
    // This is 0 once the table stands and goes back to 1 when destroyFieldTable has run.
    EXPECT_EQ(GvTableProbe::firstInstance, 0);
    // Every instance's fields know their node, built table or not.
    EXPECT_EQ(second.translation.getContainer(), &second);
    // The table is shared but the answer is per node: the entry stores an offset, which is applied
    // to the node asked, so index 1 gives the translation of second and not that of first.
    EXPECT_EQ(second.getField(1), &second.translation);

    const GvFieldEntry& size = *GvTableProbe::fieldTable->getEntry(0);
    EXPECT_EQ(size.typeId, GvFieldTypeId::SFFloat);
    EXPECT_EQ(size.type, &GvSFFloat::rtTypeInfo);
    // A member field lies behind the start of the node, so its offset is above 0. That leaves 0
    // free for entries without a field object, as the handler entry below shows.
    EXPECT_GT(size.offset, 0);
    // Entries added without codes carry -1, meaning none. Code 0 is a real code, so it can't serve
    // for that.
    EXPECT_EQ(size.defCode, -1);
    EXPECT_EQ(size.animationCategory, -1);
    // With no range given, the upper limit is the largest finite float.
    EXPECT_FLOAT_EQ(size.maximum, 3.4028235e38f);
    const GvFieldEntry& bind = *GvTableProbe::fieldTable->getEntry(4);
    EXPECT_EQ(bind.kind, GvFieldEntry::kHandlerEventIn);
    EXPECT_EQ(bind.offset, 0);
    EXPECT_EQ(bind.callHandler(&second, &second.size), 7);
    EXPECT_EQ(second.lastBind, &second.size);
}

// The node in the inner scope makes sure a table exists whatever ran before, and it is gone before
// the table is destroyed, so no live node of this test is left with a table that has been freed.
TEST(GvFieldTable, CleanUpLetsTheNextInstanceRebuild)
{
    { GvTableProbe warmUp; }
    GvTableProbe::destroyFieldTable();
    EXPECT_EQ(GvTableProbe::fieldTable, nullptr);
    EXPECT_EQ(GvTableProbe::firstInstance, 1);
    // Finds firstInstance at 1 again and so registers all six entries anew. It also leaves a
    // complete table behind for later tests.
    GvTableProbe rebuilt;
    EXPECT_TRUE(rebuilt.sawRegistering);
    ASSERT_NE(GvTableProbe::fieldTable, nullptr);
    EXPECT_EQ(GvTableProbe::fieldTable->getNumFields(), 6);
}

TEST(GvFieldTable, ConcurrentFirstInstancesBuildOneTable)
{
    // Holds the threads back until all of them exist. Without it the first could finish its node
    // before the last is started, and the constructors would hardly overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the elements never move. Each thread writes only its own
    // element, which is why no lock is needed.
    std::vector<GvFieldTable*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is captured by reference and stays alive until the joins.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            GvRaceProbe node;
            seen[i] = node.getFieldTable();
        });
    }
    go.store(true);
    // Joining makes the writes to seen visible here, so the loop below may read them without
    // further synchronization.
    for (std::thread& thread : threads)
        thread.join();
    for (GvFieldTable* table : seen)
        EXPECT_EQ(table, GvRaceProbe::fieldTable);
    // Shows that a single thread registered. Two of them adding to the same table would have given
    // 6 entries.
    EXPECT_EQ(GvRaceProbe::fieldTable->getNumFields(), 3);
}

// Walks through the naming rules for events. An exposedField such as translation answers to its
// bare name, to set_translation as input and to translation_changed as output, while a plain field
// takes part only if the caller asks for fields too.
TEST(GvFieldTable, EventLookupsByName)
{
    GvTableProbe node;
    const GvFieldTable& table = *node.getFieldTable();
    // The second flag lets plain fields match: size is -1 without it and 0 with it. The expected
    // number is the entry index, or -1 for no match.
    struct Case {
        const wchar_t* name;
        bool eventIn;
        bool fieldsToo;
        int32_t expected;
    };
    const Case cases[] = {
        {L"set_translation", true, false, 1},  // second pass, without "set_"
        {L"set_set_translation", true, false, 1},
        {L"translation", true, false, 1},
        {L"bind", true, false, 4},  // handler entry named "set_bind"
        {L"set_bind", true, false, 4},
        {L"scale", true, false, 3},
        {L"touchTime", true, false, -1},  // never an eventOut
        {L"size", true, false, -1},
        {L"size", true, true, 0},
        {L"set_size", true, true, 0},
        {L"Translation", true, false, -1},  // case-sensitive
        {L"translation_changed", false, false, 1},
        {L"touchTime_changed", false, false, 2},
        {L"touchTime", false, false, 2},
        {L"scale", false, false, -1},  // an eventIn is no eventOut
        {L"translation_changed_b", false, false, -1},  // "_changed" must end the name
        {L"size_changed", false, false, -1},
        {L"size_changed", false, true, 0},
        {L"bind", false, true, -1},
    };
    // A failure prints the direction and the length of the name, so "in 15" points to
    // set_translation.
    for (const Case& c : cases) {
        const int32_t found = c.eventIn ? table.findEventIn(c.name, c.fieldsToo) : table.findEventOut(c.name, c.fieldsToo);
        EXPECT_EQ(found, c.expected) << (c.eventIn ? "in " : "out ") << std::wstring(c.name).size();
    }

    EXPECT_EQ(table.findEventInOfType(L"set_size", GvSFFloat::rtTypeInfo), 0);  // plain fields always take part
    // The name fits entry 1, but that is an SFVec3f, and a wrong type counts as not found.
    EXPECT_EQ(table.findEventInOfType(L"set_translation", GvSFFloat::rtTypeInfo), -1);
    EXPECT_EQ(table.findEventOutOfType(L"translation_changed", GvSFVec3f::rtTypeInfo), 1);
    EXPECT_EQ(table.findEventOutOfType(L"translation_changed", GvSFFloat::rtTypeInfo), -1);
    EXPECT_EQ(table.indexOf(L"count"), 5);
    EXPECT_EQ(table.indexOf(L"nothing"), -1);
    EXPECT_EQ(table.getFieldByName(&node, L"touchTime"), &node.touchTime);
    // The entry exists at index 4, yet there is no field behind a handler, so callers must expect
    // null even for a known name.
    EXPECT_EQ(table.getFieldByName(&node, L"set_bind"), nullptr);
}

// The prefix or suffix is added only where it is missing and makes sense: set_bind doesn't become
// set_set_bind, and the pure eventOut touchTime stays as it is. A plain field still gets set_size,
// although it accepts no events.
TEST(GvFieldTable, NamesOfEntries)
{
    GvTableProbe node;
    const GvFieldTable& table = *node.getFieldTable();
    EXPECT_STREQ(table.eventInName(1).text(), L"set_translation");
    EXPECT_STREQ(table.eventOutName(1).text(), L"translation_changed");
    EXPECT_STREQ(table.eventInName(4).text(), L"set_bind");
    EXPECT_STREQ(table.eventOutName(2).text(), L"touchTime");
    EXPECT_STREQ(table.eventInName(0).text(), L"set_size");
    EXPECT_STREQ(GvFieldTable::fieldTypeName(*table.getEntry(1)), L"SFVec3f");
    // The flag chooses between the X3D words and the VRML97 words for the same kind. A handler
    // entry has its own kind value but is named like an ordinary eventIn.
    EXPECT_STREQ(GvFieldTable::kindName(*table.getEntry(4), true), L"inputOnly");
    EXPECT_STREQ(GvFieldTable::kindName(*table.getEntry(4), false), L"eventIn");
    EXPECT_STREQ(GvFieldTable::kindName(GvFieldEntry::kField, true), L"initializeOnly");
    EXPECT_STREQ(GvFieldTable::kindName(GvFieldEntry::kExposedField, false), L"exposedField");
    EXPECT_STREQ(GvFieldTable::kindName(GvFieldEntry::kEventOut, true), L"outputOnly");
    EXPECT_TRUE(GvFieldTable::acceptsEvents(*table.getEntry(1)));
    // Accepting events is decided by kind: exposedField and handler entries do, plain fields and
    // eventOuts don't.
    EXPECT_FALSE(GvFieldTable::acceptsEvents(*table.getEntry(0)));
    EXPECT_FALSE(GvFieldTable::acceptsEvents(*table.getEntry(2)));
    EXPECT_TRUE(GvFieldTable::acceptsEvents(*table.getEntry(4)));
}

TEST(GvFieldTable, NewFieldTakesTheDefault)
{
    GvTableProbe node;
    const GvFieldTable& table = *node.getFieldTable();
    // The new field belongs to the caller, hence the unique_ptr.
    std::unique_ptr<GvField> size(GvFieldTable::newField(*table.getEntry(0)));
    ASSERT_NE(size, nullptr);
    // Must hold before the cast below, which doesn't check the type itself.
    ASSERT_EQ(size->getType(), GvSFFloat::classType());
    EXPECT_FLOAT_EQ(static_cast<GvSFFloat&>(*size).getValue(), 1.5f);
    // The copy counts as untouched even though its value is 1.5 and not the 0 of a bare SFFloat,
    // and it belongs to no node.
    EXPECT_TRUE(size->isDefault());
    EXPECT_EQ(size->getContainer(), nullptr);

    GvFieldEntry copy;
    copy.copyFrom(*table.getEntry(0));
    EXPECT_EQ(copy.name, table.getEntry(0)->name);
    EXPECT_EQ(copy.offset, table.getEntry(0)->offset);
    // copyFrom takes over name and offset but leaves the default behind, so a copied entry has
    // none until one is set.
    EXPECT_EQ(copy.defaultValue, nullptr);

    // An entry without a type gives newField nothing to create, and the answer is null.
    GvFieldEntry untyped;
    EXPECT_EQ(GvFieldTable::newField(untyped), nullptr);
}

// Covers the width of a code and the handing out of codes. A width is the smallest number of bits
// that can tell count codes apart: 5 needs 3, as 2 bits reach only 4, while a single code needs
// none.
TEST(GvFieldTable, CodingBitsAndRenumbering)
{
    struct Case {
        int32_t count;
        uint8_t bits;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{8, 3}, Case{9, 4}}) {
        GvFieldTable table(45, c.count, 0, 0, 0);
        table.computeCodingBits();
        EXPECT_EQ(table.defBits, c.bits) << c.count;
    }

    GvDeclaringProbe node;
    GvFieldTable& table = node.ownTable;
    GvSFFloat field;
    // Appending in this order gives indices 0 to 3; the handler event added below becomes 4.
    for (int32_t kind : {GvFieldEntry::kField, GvFieldEntry::kExposedField, GvFieldEntry::kEventOut,
                         GvFieldEntry::kEventIn}) {
        auto entry = std::make_unique<GvFieldEntry>();
        entry->kind = kind;
        entry->type = &GvSFFloat::rtTypeInfo;
        table.appendEntry(std::move(entry));
    }
    // A category of 0 or more puts an entry among the dynamic ones. The others keep -1 and stay
    // out, so dynCount becomes 1.
    table.getEntry(1)->animationCategory = 0;
    table.addEventIn(L"go", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool, 0, -1, 0, 0, -1, nullptr);
    // Codes are dealt out in entry order, separately for each group. Values go to entries 0 and 1,
    // inputs to 1, 3 and 4, outputs to 1 and 2. The exposedField is in all three groups.
    table.recomputeCodes();
    EXPECT_EQ(table.defCount, 2);
    EXPECT_EQ(table.inCount, 3);
    EXPECT_EQ(table.outCount, 2);
    EXPECT_EQ(table.dynCount, 1);
    EXPECT_EQ(table.entryCount, 5);
    EXPECT_EQ(table.getEntry(1)->defCode, 1);
    EXPECT_EQ(table.getEntry(1)->inCode, 0);
    EXPECT_EQ(table.getEntry(2)->outCode, 1);
    EXPECT_EQ(table.getEntry(4)->inCode, 2);
    // Each map is the inverse of its codes: position is the code, content the entry index. Input
    // code 2 leads to entry 4, whose inCode is 2.
    EXPECT_EQ(table.inMap, (std::vector<int16_t>{1, 3, 4}));
    EXPECT_EQ(table.dynMap, (std::vector<int16_t>{1}));
    // Three input codes fit in 2 bits, five entries need 3.
    EXPECT_EQ(table.inBits, 2);
    EXPECT_EQ(table.entryBits, 3);
}

// Here the codes are given by the caller and not computed, as for node types whose codes are
// fixed.
TEST(GvFieldTable, CodesEnterTheirMaps)
{
    GvFieldTable table(2, 2, 1, 1, 1);
    GvDeclaringProbe node;
    GvSFFloat a;
    table.addFieldWithCodes(&node, L"a", a, GvFieldEntry::kExposedField, 0, 1, 0, 0, -1, 0, 0, -1, -1, 0.0f, 1.0f);
    // A code beyond the declared count still finds its entry.
    table.addFieldWithCodes(&node, L"b", a, GvFieldEntry::kField, 0, 3, -1, -1, -1, 0, 0, -1, -1, 0.0f, 1.0f);
    EXPECT_EQ(table.defMap[1], 0);
    EXPECT_EQ(table.inMap[0], 0);
    // The table was made for 2 value codes, so code 3 only works because the map grows to hold it.
    EXPECT_EQ(table.defMap[3], 1);
    EXPECT_FLOAT_EQ(table.getEntry(0)->maximum, 1.0f);
}

TEST(GvFieldTable, EnumerationsTrimLabelsAndGrow)
{
    GvFieldTable table;
    EXPECT_EQ(table.nodeTag, -1);
    // Labels come with blanks, tabs and line ends around them, and these must go or a lookup by
    // the bare label would fail. Characters inside, such as the underscore, stay.
    const wchar_t* labels[] = {L" NONE", L"TO_WINDOW ", L"\tTO_SIZE\n", L"BY_FACTOR", L"E", L"F", L"G"};
    for (int32_t i = 0; i < 7; ++i)
        table.addEnumerationValue(L"Scale", labels[i], i);
    // The call returns the trimmed label. Using a second enumeration name here also shows that
    // values are filed by name and don't end up in Scale.
    EXPECT_STREQ(table.addEnumerationValue(L"Other", L"  X  ", 9).text(), L"X");
    const GvFieldEnumeration* scale = table.findEnumeration(GAtom(L"Scale"));
    ASSERT_NE(scale, nullptr);
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(scale->values.size(), 7u);
    EXPECT_STREQ(scale->labels[0].text(), L"NONE");
    EXPECT_STREQ(scale->labels[2].text(), L"TO_SIZE");
    EXPECT_EQ(scale->values[6], 6);
    EXPECT_EQ(table.findEnumeration(GAtom(L"Missing")), nullptr);
}

TEST(GvFieldTableRead, BodyOfFieldValues)
{
    GvTableProbe node;
    TableTextInput input(L"size 2.5 translation 1 2 3 touchTime 4 count 7 }");
    EXPECT_TRUE(node.readBody(input.parser));
    // readBody stops in front of the closing brace and leaves it for its caller, which has to
    // consume it.
    EXPECT_EQ(input.next(), L'}');
    EXPECT_FLOAT_EQ(node.size.getValue(), 2.5f);
    EXPECT_FLOAT_EQ(node.translation.getValue().z, 3.0f);
    EXPECT_DOUBLE_EQ(node.touchTime.getValue(), 4.0);
    EXPECT_EQ(node.count.getValue(), 7);
    EXPECT_TRUE(input.log.errors().empty());
}

TEST(GvFieldTableRead, EmptyTableReadsNothing)
{
    GvEmptyProbe node;
    TableTextInput input(L"}");
    EXPECT_TRUE(node.readBody(input.parser));
    EXPECT_EQ(input.next(), L'}');
    // Whatever stands in the body is left for the caller, which expects the brace.
    TableTextInput other(L"size 1 }");
    EXPECT_TRUE(node.readBody(other.parser));
    // The s of size is still there, so nothing but blank space can have been consumed.
    EXPECT_EQ(other.next(), L's');
}

// An unknown name is reported but forgiven when a number follows it, and the brace ends the body
// normally. If another name follows directly, the body fails. Messages name the node type without
// the leading Gv.
TEST(GvFieldTableRead, ReadingErrors)
{
    struct Case {
        const wchar_t* text;
        bool result;
        const wchar_t* message;  // null: no message
    };
    const Case cases[] = {
        {L"bogus 1 size 2 }", true, L"Unknown field \"bogus\" for a TableProbe node"},
        {L"bogus size 2 }", false, L"Unknown field \"bogus\" for a TableProbe node"},
        // A handler entry fails the body; the node is then left out, so the reason is told here.
        {L"set_bind TRUE }", false, L"TableProbe::Can not read event field set_bind"},
        {L"size abc }", false, L"Couldn't read value for field \"size\""},
    };
    for (const Case& c : cases) {
        GvTableProbe node;
        TableTextInput input(c.text);
        // On failure this prints how many errors were recorded.
        EXPECT_EQ(node.readBody(input.parser), c.result) << input.log.errors().size();
        if (c.message != nullptr)
            EXPECT_TRUE(input.log.saw(Level::Error, c.message)) << (input.log.errors().empty() ? "" : "other message");
        else
            EXPECT_TRUE(input.log.errors().empty());
    }
}

// An event name has no value to read, so outside a PROTO it costs an error message but not the
// node: the size behind it is still read as 3.
TEST(GvFieldTableRead, EventNamesOutsideProtoAreReportedAndSkipped)
{
    GvTableProbe node;
    TableTextInput input(L"touchTime_changed size 3 }");
    EXPECT_TRUE(node.readBody(input.parser));
    EXPECT_TRUE(input.log.saw(Level::Error, L"TableProbe::Can not read event field touchTime_changed outside PROTO "));
    EXPECT_FLOAT_EQ(node.size.getValue(), 3.0f);
    EXPECT_EQ(input.next(), L'}');
}

TEST(GvFieldTableRead, EventsInsideProtoAreBound)
{
    const GvNodeHandle proto = protoWithInterface(L"[ eventIn SFBool doBind eventIn SFFloat s ]");
    GvTableProbe node;
    // The three parts are a handler event with a matching interface event, one whose target
    // doesn't exist, and an ordinary eventIn with a match. The missing target is only reported, so
    // the body still succeeds.
    TableTextInput input(L"bind IS doBind set_bind IS other scale IS s }");
    // The parser gets a plain pointer here, so the handle above has to stay alive as long as the
    // parser reads.
    input.parser.protoBeingDefined = static_cast<GvProto*>(proto.get());
    EXPECT_TRUE(node.readBody(input.parser));
    EXPECT_TRUE(input.log.saw(L"set_bind IS other ,no such Event in PROTO interface")) << input.log.all();
    EXPECT_FALSE(input.log.saw(L"IS s ,")) << input.log.all();
    // Being connected through IS marks the node as dynamic.
    EXPECT_TRUE(node.hasFlag(GvNode::kDynamic));

    // Being inside a PROTO isn't enough: without IS a handler event can't take a value, and the
    // body fails as it does outside.
    GvTableProbe plain;
    TableTextInput missing(L"set_bind TRUE }");
    missing.parser.protoBeingDefined = static_cast<GvProto*>(proto.get());
    EXPECT_FALSE(plain.readBody(missing.parser));
    EXPECT_TRUE(missing.log.saw(Level::Error, L"TableProbe::Can not read event field set_bind"));
}

TEST(GvFieldTableRead, DeclarationListRegistersEntries)
{
    GvDeclaringProbe node;
    // Mixes the VRML97 words with the X3D words outputOnly and inputOutput; both map to the same
    // kinds, whatever the flag passed below.
    TableTextInput input(L"[ field SFFloat a 1.5 eventIn SFBool go\n exposedField MFInt32 list [1 2]\n"
                    L"outputOnly SFTime done inputOutput SFVec3f v 0 1 0 ]");
    ASSERT_TRUE(GvFieldTable::readDeclarationList(input.parser, &node, false));
    const GvFieldTable& table = node.ownTable;
    ASSERT_EQ(table.getNumFields(), 5);
    EXPECT_EQ(table.getEntry(0)->kind, GvFieldEntry::kField);
    EXPECT_EQ(table.getEntry(1)->kind, GvFieldEntry::kEventIn);
    EXPECT_EQ(table.getEntry(2)->kind, GvFieldEntry::kExposedField);
    EXPECT_EQ(table.getEntry(3)->kind, GvFieldEntry::kEventOut);
    EXPECT_EQ(table.getEntry(4)->typeId, GvFieldTypeId::SFVec3f);
    // Declared entries describe the interface only.
    EXPECT_EQ(node.getField(0), nullptr);
    ASSERT_NE(table.getEntry(0)->defaultValue, nullptr);
    EXPECT_FLOAT_EQ(static_cast<GvSFFloat&>(*table.getEntry(0)->defaultValue).getValue(), 1.5f);
    // An event carries no value, so there is no default to keep.
    EXPECT_EQ(table.getEntry(1)->defaultValue, nullptr);
    EXPECT_EQ(static_cast<GvMFInt32&>(*table.getEntry(2)->defaultValue).getCount(), 2);

    // A table with entries parses a later list and drops it.
    TableTextInput again(L"[ eventIn SFFloat extra field SFInt32 n 4 ]");
    // Success here means only that the text was well formed. The count stays 5, so neither extra
    // nor n was added.
    EXPECT_TRUE(GvFieldTable::readDeclarationList(again.parser, &node, false));
    EXPECT_EQ(table.getNumFields(), 5);

    GvDeclaringProbe empty;
    TableTextInput none(L"[ ]");
    // An empty list is valid, while a missing opening or closing bracket below makes the call
    // fail.
    EXPECT_TRUE(GvFieldTable::readDeclarationList(none.parser, &empty, false));
    TableTextInput noBracket(L"field SFFloat a 1 ]");
    EXPECT_FALSE(GvFieldTable::readDeclarationList(noBracket.parser, &empty, false));
    TableTextInput unterminated(L"[ field SFFloat a 1");
    EXPECT_FALSE(GvFieldTable::readDeclarationList(unterminated.parser, &empty, false));
}

// Each case starts from a fresh node that already has the exposedField a. Since that one also
// answers to set_a and a_changed, declaring either of them clashes with it just as a second a
// does.
TEST(GvFieldTableRead, DeclarationErrors)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"field SFFloat a 2", L"Decl : field SFFloat a , event/field with this name already defined"},
        {L"eventIn SFBool set_a", L"event/field with this name already defined"},
        {L"eventOut SFFloat a_changed", L"event/field with this name already defined"},
        {L"bogus SFFloat x", L"Decl : Unknown event/field type \"bogus\" for \"x\""},
        {L"field SFNothing x", L"Decl : Unknown field type \"SFNothing\" for \"x\""},
    };
    for (const Case& c : cases) {
        GvDeclaringProbe node;
        // The name of the node leads the messages, so it has to be set before anything is
        // reported.
        node.setName(L"Decl");
        TableTextInput first(L"exposedField SFFloat a 1");
        ASSERT_TRUE(GvFieldTable::readDeclaration(first.parser, false, &node, true));
        TableTextInput input(c.text);
        EXPECT_FALSE(GvFieldTable::readDeclaration(input.parser, false, &node, true));
        EXPECT_TRUE(input.log.saw(Level::Error, c.message))
            << (input.log.errors().empty() ? "no message" : "other message");
        // A refused declaration leaves no trace: only the first a is in the table.
        EXPECT_EQ(node.ownTable.getNumFields(), 1);
    }
    GvDeclaringProbe node;
    // The text ends before the name, which is a failure as well.
    TableTextInput short_(L"field SFFloat");
    EXPECT_FALSE(GvFieldTable::readDeclaration(short_.parser, false, &node, true));
}

TEST(GvFieldTableRead, DeclarationWithIsInsideProto)
{
    const GvNodeHandle proto = protoWithInterface(L"[ field SFFloat outer 1 ]");
    GvDeclaringProbe node;
    // Two declarations in one text; each call of readDeclaration takes one and leaves the parser
    // at the next.
    TableTextInput input(L"field SFFloat a IS outer field SFFloat b IS missing");
    input.parser.protoBeingDefined = static_cast<GvProto*>(proto.get());
    ASSERT_TRUE(GvFieldTable::readDeclaration(input.parser, false, &node, true));
    ASSERT_EQ(node.ownTable.getNumFields(), 1);
    // With IS the value comes from the interface, so no default is read or stored.
    EXPECT_EQ(node.ownTable.getEntry(0)->defaultValue, nullptr);
    EXPECT_TRUE(node.hasFlag(GvNode::kDynamic));
    // Checked before the second call, so the message found later can only come from that one.
    EXPECT_TRUE(input.log.all().empty()) << input.log.all();
    // A target that isn't in the interface gives a message but no failure, as in a node body.
    ASSERT_TRUE(GvFieldTable::readDeclaration(input.parser, false, &node, true));
    EXPECT_TRUE(input.log.saw(L"b IS missing ,no such Event in PROTO interface")) << input.log.all();
}

// Declarations stand directly in the body here, without brackets, and the brace ends them. It is
// left unread, and a body without it fails.
TEST(GvFieldTableRead, BodyWithDeclarations)
{
    GvDeclaringProbe node;
    TableTextInput input(L"field SFInt32 n 3 eventIn SFBool go }");
    EXPECT_TRUE(GvFieldTable::readBodyWithDeclarations(input.parser, &node));
    EXPECT_EQ(input.next(), L'}');
    EXPECT_EQ(node.ownTable.getNumFields(), 2);

    // An empty body succeeds even though the node already has two entries.
    TableTextInput empty(L"}");
    EXPECT_TRUE(GvFieldTable::readBodyWithDeclarations(empty.parser, &node));
    EXPECT_EQ(empty.next(), L'}');

    GvDeclaringProbe other;
    TableTextInput unterminated(L"field SFInt32 n 3");
    EXPECT_FALSE(GvFieldTable::readBodyWithDeclarations(unterminated.parser, &other));
}

}  // namespace
