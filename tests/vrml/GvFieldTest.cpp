/*
 * Checks how a field tells others that it has changed, and what it does with its value, references
 * and text form. Setting, assigning or touching a field marks it changed, informs the node that
 * contains it and then fires its connections one after another. The test node and the test
 * connections write into one shared log, so the order of these calls can be compared as a list.
 * Connections are allocated with new and handed to the field, which deletes them on removal or in
 * its own destructor. The later tests cover cloning, creation by type name, number text and
 * streams.
 */
#include "vrml/GvField.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/GReporter.h"
#include "vrml/AStream.h"

#include "vrml/GvConnection.h"
#include "vrml/GvNodeBase.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTimeFields.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

using Log = std::vector<std::string>;

// A container that records its fieldChanged calls and counts its automation references.
class RecordingNode : public GvNodeBase {
public:
    // The log is optional, for tests that need only the counters, and it must outlive the node.
    explicit RecordingNode(Log* log = nullptr) : log_(log) {}

    // Writes the fixed word "container", so a log shared with the connections shows whether the
    // node was told before or after them.
    int32_t fieldChanged(GvField* field) override
    {
        ++changes;
        lastChanged = field;
        if (log_ != nullptr)
            log_->push_back("container");
        return 0;
    }
    // Counts apart from refCount(), so a test can tell references passed on by a field from those
    // held on the node itself. Reaching 0 deletes nothing here.
    uint32_t automationAddRef() override { return ++automationCount; }
    uint32_t automationRelease() override { return --automationCount; }
    const wchar_t* containerTypeName() const override { return L"RecordingNode"; }
    const wchar_t* fieldNameOf(const GvField*) const override { return L"value"; }

    int32_t changes = 0;
    GvField* lastChanged = nullptr;
    uint32_t automationCount = 0;

private:
    Log* log_;
};

// Logs its name when fired and answers a given result.
class NamedConnection : public GvConnectionBase {
public:
    // The flag is set by the destructor, which may run as late as the end of the field. Whatever
    // it points to must therefore be declared before the field.
    NamedConnection(Log* log, std::string name, int32_t result = 0, bool* destroyed = nullptr)
        : log_(log), name_(std::move(name)), result_(result), destroyed_(destroyed)
    {
    }
    ~NamedConnection() override
    {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    // The name is logged before the result is returned, so the position in the log is the position
    // in the firing order.
    int32_t fire(GvField* source) override
    {
        lastSource = source;
        log_->push_back(name_);
        return result_;
    }

    const std::string& name() const { return name_; }
    GvField* lastSource = nullptr;

private:
    Log* log_;
    std::string name_;
    int32_t result_;
    bool* destroyed_;
};

// A route as the route code makes it: assigns the source's value to the target, which touches it.
class CopyConnection : public GvConnectionBase {
public:
    // Neither pointer is owned, and the target must live as long as this route can fire.
    explicit CopyConnection(GvField* target, int32_t* fired = nullptr) : target_(target), fired_(fired) {}

    int32_t fire(GvField* source) override
    {
        if (fired_ != nullptr)
            ++*fired_;
        // Assigning touches the target, which fires the target's own connections before this call
        // returns. A chain of routes therefore runs as nested calls, and a loop would lead back
        // into a field that is still firing.
        return target_->assign(*source);
    }

private:
    GvField* target_;
    int32_t* fired_;
};

// Runs an action when fired.
template <class Action>
class ActionConnection : public GvConnectionBase {
public:
    // The action is stored by value, but what it captures by reference has to outlive the
    // connection.
    explicit ActionConnection(Action action) : action_(std::move(action)) {}
    int32_t fire(GvField* source) override { return action_(source); }

private:
    Action action_;
};

// Lets the compiler work out the type of a lambda, which can't be written down. The result is
// meant for addConnection, which takes over ownership.
template <class Action>
ActionConnection<Action>* makeAction(Action action)
{
    return new ActionConnection<Action>(std::move(action));
}

// Has the shape findConnection and removeConnectionIf ask for; the data must point to a
// std::string. A connection of another class gives null in the cast and simply doesn't match.
bool hasName(const GvConnectionBase* connection, const void* data)
{
    const auto* named = dynamic_cast<const NamedConnection*>(connection);
    return named != nullptr && named->name() == *static_cast<const std::string*>(data);
}

TEST(GvFieldTest, NewFieldHasTheInitialFlagsAndNoContainerOrConnections)
{
    GvSFFloat field;
    // Compares the whole flag word, so a bit added to or lost from the starting state shows up
    // even if no other check asks for it.
    EXPECT_EQ(field.getFlags(), 0x3Au);
    EXPECT_EQ(field.getContainer(), nullptr);
    EXPECT_EQ(field.getConnections(), nullptr);
    EXPECT_EQ(field.getOwnRefCount(), 0u);
    EXPECT_TRUE(field.isDefault());
    EXPECT_FALSE(field.isChanged());
}

// With nobody to tell, touching comes down to flags: default goes off, changed goes on, and
// propagation is on afterwards.
TEST(GvFieldTest, SetterWithoutContainerOrConnectionsOnlyChangesFlags)
{
    GvSFFloat field;
    field.setValue(2.5f);
    EXPECT_EQ(field.getValue(), 2.5f);
    EXPECT_FALSE(field.isDefault());
    EXPECT_TRUE(field.isChanged());
    EXPECT_TRUE(field.hasFlag(GvField::kPropagate));
}

TEST(GvFieldTest, SetContainerSetsTheContainerAndDefaultFlags)
{
    RecordingNode node;
    GvSFFloat field;
    field.setValue(1.0f);
    // Attaching turns the default flag back on even though a value was set before. A value that
    // should count as set has to be given after this call.
    field.setContainer(&node);
    EXPECT_EQ(field.getContainer(), &node);
    EXPECT_TRUE(field.hasFlag(GvField::kHasContainer));
    EXPECT_TRUE(field.isDefault());

    field.setValue(2.0f);
    // Detaching does the same to the default flag and also drops the container flag.
    field.setContainer(nullptr);
    EXPECT_EQ(field.getContainer(), nullptr);
    EXPECT_FALSE(field.hasFlag(GvField::kHasContainer));
    EXPECT_TRUE(field.isDefault());
    EXPECT_EQ(field.getOwnRefCount(), 0u);
}

TEST(GvFieldTest, ContainerIsNotifiedFirstThenConnectionsNewestFirst)
{
    Log log;
    RecordingNode node(&log);
    GvSFFloat field;
    field.setContainer(&node);
    // The two results differ, so the value returned by touch tells which connection came last.
    auto* older = new NamedConnection(&log, "older", 7);
    auto* newer = new NamedConnection(&log, "newer", 3);
    field.addConnection(older);
    field.addConnection(newer);

    // New connections go to the front of the list, so newer fires first with 3 and older last with
    // 7. The results aren't added up; the last one wins.
    const int32_t result = field.touch();

    EXPECT_EQ(log, (Log{"container", "newer", "older"}));
    EXPECT_EQ(result, 7);  // the last connection fired
    EXPECT_EQ(node.lastChanged, &field);
    EXPECT_EQ(older->lastSource, &field);
    EXPECT_TRUE(field.isChanged());
    EXPECT_TRUE(field.hasFlag(GvField::kPropagate));
}

// The new value isn't compared with the old one: an event counts even if it repeats the value, so
// two calls give two log entries.
TEST(GvFieldTest, SetterFiresAgainForAnEqualValue)
{
    Log log;
    GvSFFloat field;
    field.addConnection(new NamedConnection(&log, "route"));
    field.setValue(1.0f);
    field.setValue(1.0f);
    EXPECT_EQ(log.size(), 2u);
}

TEST(GvFieldTest, RouteCycleStopsAtTheFieldAlreadyFiring)
{
    RecordingNode nodeA;
    RecordingNode nodeB;
    GvSFFloat a;
    GvSFFloat b;
    a.setContainer(&nodeA);
    b.setContainer(&nodeB);
    int32_t firedAtoB = 0;
    int32_t firedBtoA = 0;
    a.addConnection(new CopyConnection(&b, &firedAtoB));
    b.addConnection(new CopyConnection(&a, &firedBtoA));

    // Setting a to 4 tells nodeA and fires the route to b. Assigning b tells nodeB and fires the
    // route back, which stores 4 in a again. As a is still firing, it goes no further, and the
    // nested calls unwind.
    a.setValue(4.0f);

    EXPECT_EQ(b.getValue(), 4.0f);
    EXPECT_EQ(a.getValue(), 4.0f);
    EXPECT_EQ(firedAtoB, 1);
    EXPECT_EQ(firedBtoA, 1);
    // The value arriving back at a is stored, but a's container is not told twice and nothing fires again.
    EXPECT_EQ(nodeA.changes, 1);
    EXPECT_EQ(nodeB.changes, 1);
    // Propagation must be on again after the cycle, or the next change of either field would reach
    // nobody.
    EXPECT_TRUE(a.hasFlag(GvField::kPropagate));
    EXPECT_TRUE(b.hasFlag(GvField::kPropagate));
}

// The action is added last and so fires first. Its 9 replaces the 1 while the field is busy,
// without a second "container" in the log, and the connection that fires next already finds the 9.
TEST(GvFieldTest, FieldTouchedWhileItsConnectionsFireStoresButDoesNotPropagate)
{
    Log log;
    RecordingNode node(&log);
    GvSFFloat field;
    field.setContainer(&node);
    field.addConnection(new NamedConnection(&log, "second"));
    field.addConnection(makeAction([&](GvField* source) {
        log.push_back("setter");
        static_cast<GvSFFloat*>(source)->setValue(9.0f);
        return 0;
    }));

    field.setValue(1.0f);

    EXPECT_EQ(field.getValue(), 9.0f);
    EXPECT_EQ(log, (Log{"container", "setter", "second"}));
    EXPECT_EQ(node.changes, 1);
}

TEST(GvFieldTest, ConnectionThatRemovesItselfLetsTheOthersFire)
{
    Log log;
    bool destroyed = false;  // outlives the field, whose connections set it
    GvSFFloat field;
    field.addConnection(new NamedConnection(&log, "last"));
    // Declared before the action because the action refers to it; it gets its value only when the
    // action has been made.
    GvConnectionBase* self = nullptr;
    self = makeAction([&](GvField* source) {
        log.push_back("self");
        // Removal may destroy the connection together with the action now running, so nothing
        // after this line may use a captured variable.
        EXPECT_EQ(source->removeConnection(self), 1);
        return 0;
    });
    field.addConnection(self);
    field.addConnection(new NamedConnection(&log, "first", 0, &destroyed));

    // For "last" to be reached, the walk through the list must not depend on the connection that
    // has just removed itself.
    field.touch();
    EXPECT_EQ(log, (Log{"first", "self", "last"}));

    log.clear();
    field.touch();
    EXPECT_EQ(log, (Log{"first", "last"}));
    // The neighbour in front is still there, so exactly the intended connection was taken out.
    EXPECT_FALSE(destroyed);
}

// A connection may drop the last other reference to the node. The count of 1 during firing shows
// that the field holds one itself for that time, and the 0 afterwards that it gives it back.
TEST(GvFieldTest, ContainerIsHeldWhileConnectionsFire)
{
    RecordingNode node;
    GvSFFloat field;
    field.setContainer(&node);
    int32_t countDuringFire = -1;
    field.addConnection(makeAction([&](GvField*) {
        countDuringFire = node.refCount();
        return 0;
    }));
    field.touch();
    EXPECT_EQ(countDuringFire, 1);
    EXPECT_EQ(node.refCount(), 0);
}

TEST(GvFieldTest, PropagationOffSuppressesContainerAndConnections)
{
    Log log;
    RecordingNode node(&log);
    GvSFFloat field;
    field.setContainer(&node);
    field.addConnection(new NamedConnection(&log, "route"));
    // With the flag off the value and the changed flag are still updated, but nobody is told.
    field.clearFlag(GvField::kPropagate);
    field.setValue(3.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(field.isChanged());
    EXPECT_EQ(field.getValue(), 3.0f);
}

// For a caller that wants to send the value on without the node reacting to it. The changed flag
// is set even when there is no connection to send to.
TEST(GvFieldTest, SendToConnectionsDoesNotNotifyTheContainer)
{
    Log log;
    RecordingNode node(&log);
    GvSFFloat field;
    field.setContainer(&node);
    EXPECT_EQ(field.sendToConnections(), 0);
    EXPECT_TRUE(field.isChanged());
    field.addConnection(new NamedConnection(&log, "route", 5));
    EXPECT_EQ(field.sendToConnections(), 5);
    EXPECT_EQ(log, (Log{"route"}));
}

// The lowest level of sending: it fires although propagation is off, and it leaves both the
// changed flag and the propagation flag as they were.
TEST(GvFieldTest, FireConnectionsIgnoresTheFlags)
{
    Log log;
    GvSFFloat field;
    EXPECT_EQ(field.fireConnections(), 0);
    field.addConnection(new NamedConnection(&log, "route", 2));
    field.clearFlag(GvField::kPropagate);
    EXPECT_EQ(field.fireConnections(), 2);
    EXPECT_FALSE(field.isChanged());
    EXPECT_FALSE(field.hasFlag(GvField::kPropagate));
}

// Source and target are the same object, so the value must survive its own copying, and assigning
// still counts as an event.
TEST(GvFieldTest, AssignToItselfFiresAgainWithTheSameValue)
{
    Log log;
    GvSFFloat field(6.0f);
    field.addConnection(new NamedConnection(&log, "route"));
    EXPECT_EQ(field.assign(field), 1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(field.getValue(), 6.0f);
}

TEST(GvFieldTest, AssignCopiesTheValueAndTouches)
{
    Log log;
    GvSFFloat source(1.5f);
    GvSFFloat target;
    target.addConnection(new NamedConnection(&log, "route"));
    EXPECT_EQ(target.assign(source), 1);
    EXPECT_EQ(target.getValue(), 1.5f);
    EXPECT_FALSE(target.isDefault());
    EXPECT_EQ(log.size(), 1u);
}

TEST(GvFieldTest, AddConnectionCanFireAtOnce)
{
    Log log;
    GvSFFloat field;
    // The second argument fires the new connection right away, so a route can deliver the current
    // value without waiting for a change.
    EXPECT_EQ(field.addConnection(new NamedConnection(&log, "now"), true), 1);
    EXPECT_EQ(log, (Log{"now"}));
}

TEST(GvFieldTest, RemoveFindAndRemoveIf)
{
    Log log;
    GvSFFloat field;
    bool aDestroyed = false;
    bool bDestroyed = false;
    // As a is added first, it ends up behind b in the list. Removing it tests the unlinking of the
    // last element, where b has to become the end.
    auto* a = new NamedConnection(&log, "a", 0, &aDestroyed);
    auto* b = new NamedConnection(&log, "b", 0, &bDestroyed);
    field.addConnection(a);
    field.addConnection(b);

    const std::string nameA = "a";
    const std::string nameC = "c";
    EXPECT_EQ(field.findConnection(hasName, &nameA), a);
    EXPECT_EQ(field.findConnection(hasName, &nameC), nullptr);
    // Without a match the answer is 0 and the list stays as it is.
    EXPECT_EQ(field.removeConnectionIf(hasName, &nameC), 0);
    EXPECT_EQ(field.removeConnectionIf(hasName, &nameA), 1);
    EXPECT_TRUE(aDestroyed);
    EXPECT_EQ(field.getConnections(), b);
    EXPECT_EQ(b->next(), nullptr);

    // Lives on the stack and was never added. The field has to leave it alone, since deleting it
    // would be an error.
    NamedConnection stranger(&log, "stranger");
    EXPECT_EQ(field.removeConnection(&stranger), 0);
    EXPECT_EQ(field.removeConnection(b), 1);
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ(field.getConnections(), nullptr);
}

// The flags stand outside the inner scope because they are set when the field goes at its end.
TEST(GvFieldTest, DestructorDeletesEveryConnection)
{
    Log log;
    bool first = false;
    bool second = false;
    {
        GvSFFloat field;
        field.addConnection(new NamedConnection(&log, "1", 0, &first));
        field.addConnection(new NamedConnection(&log, "2", 0, &second));
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(GvFieldTest, ReleaseWithoutContainerDeletesAtZero)
{
    Log log;
    bool destroyed = false;
    // Has to come from new, because the last Release deletes it. After that only the flag may be
    // looked at, which the witness connection sets when it goes down with the field.
    auto* field = new GvSFFloat;
    field->addConnection(new NamedConnection(&log, "witness", 0, &destroyed));
    EXPECT_EQ(field->AddRef(), 1u);
    EXPECT_EQ(field->AddRef(), 2u);
    EXPECT_EQ(field->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(field->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Inside a node a field is not counted on its own: both calls go to the node and return the node's
// count. The own count stays 0, so Release doesn't delete this field, which lives on the stack.
TEST(GvFieldTest, ReferencesWithContainerGoToTheNode)
{
    RecordingNode node;
    GvSFFloat field;
    field.setContainer(&node);
    EXPECT_EQ(field.AddRef(), 1u);
    EXPECT_EQ(node.automationCount, 1u);
    EXPECT_EQ(field.Release(), 0u);
    EXPECT_EQ(node.automationCount, 0u);
    EXPECT_EQ(field.getOwnRefCount(), 0u);
}

// A multiple-value type has an id of its own and also gives that of its elements: MFFloat is 7
// with elements of 6, and SFFloat is 6 in both.
TEST(GvFieldTest, TypeNamesAndIds)
{
    GvSFFloat sfFloat;
    GvMFFloat mfFloat;
    GvSFTime sfTime;
    EXPECT_STREQ(sfFloat.getTypeName(), L"SFFloat");
    EXPECT_STREQ(mfFloat.getTypeName(), L"MFFloat");
    EXPECT_STREQ(sfTime.getTypeName(), L"SFTime");
    EXPECT_EQ(sfFloat.getTypeId(), 6);
    EXPECT_EQ(sfFloat.getElementTypeId(), 6);
    EXPECT_EQ(mfFloat.getTypeId(), 7);
    EXPECT_EQ(mfFloat.getElementTypeId(), 6);
    EXPECT_EQ(sfTime.getTypeId(), 3);
    EXPECT_EQ(sfFloat.getNumComponents(), 1);
    // A list of floats doesn't blend, and -1 says so; fields that do blend return 1.
    EXPECT_EQ(mfFloat.interpolate(&mfFloat, &mfFloat, 0.5f), -1);
}

// A clone takes over the value and whether it is still the default, but neither container nor
// connections. It belongs to the caller, who deletes it.
TEST(GvFieldTest, CloneKeepsTheValueAndTheDefaultFlag)
{
    GvSFFloat defaulted;
    GvField* copy = defaulted.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getType(), GvSFFloat::classType());
    EXPECT_TRUE(copy->isDefault());
    delete copy;

    Log log;
    RecordingNode node;
    GvSFFloat set;
    set.setContainer(&node);
    set.addConnection(new NamedConnection(&log, "route"));
    set.setValue(2.0f);
    copy = set.clone();
    EXPECT_FALSE(copy->isDefault());
    EXPECT_EQ(static_cast<GvSFFloat*>(copy)->getValue(), 2.0f);
    EXPECT_EQ(copy->getContainer(), nullptr);
    EXPECT_EQ(copy->getConnections(), nullptr);
    delete copy;
}

TEST(GvFieldTest, AutomationOperationsOfTheBase)
{
    GvSFFloat field;
    int32_t type = 0;
    EXPECT_EQ(field.getFieldType(&type), S_OK);
    EXPECT_EQ(type, 6);
    // The base hands out no interface; the engine-internal integer keeps its answer.
    GvSFLong internal;
    // Starts out non-null so that the clearing can be seen. COM requires the out pointer to be
    // null when no interface is returned.
    void* object = &internal;
    EXPECT_EQ(internal.QueryInterface(IID_IUnknown, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(internal.QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(field.setValueFromText(nullptr), E_POINTER);
    // S_FALSE counts as success in the SUCCEEDED macro, so a caller who wants to know whether the
    // text was taken has to compare with S_OK.
    EXPECT_EQ(field.setValueFromText(L"nothing"), S_FALSE);
    EXPECT_EQ(field.setValueFromText(L" 0.25"), S_OK);
    EXPECT_EQ(field.getValue(), 0.25f);

    BSTR text = nullptr;
    EXPECT_EQ(field.getValueText(&text), S_OK);
    EXPECT_STREQ(text, L"0.25");
    // The string is allocated for the caller, who has to free it this way.
    SysFreeString(text);
}

// Text without a number is refused before anything changes: no new value, no cleared default flag
// and no event. Reading from a stream behaves differently, as the last test shows.
TEST(GvFieldTest, FromTextWithoutANumberLeavesValueAndFlags)
{
    Log log;
    GvSFFloat field;
    field.addConnection(new NamedConnection(&log, "route"));
    EXPECT_FALSE(field.fromText(L"abc"));
    EXPECT_EQ(field.getValue(), 0.0f);
    EXPECT_TRUE(field.isDefault());
    EXPECT_TRUE(log.empty());
}

TEST(GvFieldTest, TimeFieldStartsAtMinusOne)
{
    GvSFTime time;
    EXPECT_EQ(time.getValue(), -1.0);
    GString text;
    // Needs ten digits. Printing with the usual six would give 1.23457e+06 and lose the fraction,
    // which matters for times.
    time.setValue(1234567.125);
    ASSERT_TRUE(time.toText(text));
    EXPECT_STREQ(text.text(), L"1234567.125");
    EXPECT_TRUE(time.fromText(L"2.5"));
    EXPECT_EQ(time.getValue(), 2.5);
}

// The blend is a + (b - a) * t: 2 + 4 * 0.25 = 3 and 10 + 10 * 0.5 = 15. These numbers are exact
// in binary, so they can be compared without a tolerance.
TEST(GvFieldTest, InterpolationBlendsAndTouches)
{
    GvSFFloat a(2.0f);
    GvSFFloat b(6.0f);
    GvSFFloat out;
    EXPECT_EQ(out.interpolate(&a, &b, 0.25f), 1);
    EXPECT_EQ(out.getValue(), 3.0f);
    EXPECT_FALSE(out.isDefault());
    EXPECT_TRUE(out.isChanged());

    GvSFTime ta(10.0);
    GvSFTime tb(20.0);
    GvSFTime tout;
    EXPECT_EQ(tout.interpolate(&ta, &tb, 0.5f), 1);
    EXPECT_EQ(tout.getValue(), 15.0);
}

// Each field is created with the starting value of its type, -1 for a time and an empty list for
// MFFloat, and has to be deleted by the caller.
TEST(GvFieldTest, CreateByTypeNameGivesTheInitialValue)
{
    GvField* time = GvField::createByTypeName(L"SFTime");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->getTypeId(), GvFieldTypeId::SFTime);
    EXPECT_EQ(static_cast<GvSFTime*>(time)->getValue(), -1.0);
    EXPECT_TRUE(time->isDefault());
    EXPECT_EQ(time->getContainer(), nullptr);
    delete time;

    GvField* single = GvField::createByTypeName(GAtom(L"SFFloat"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getType(), GvSFFloat::classType());
    EXPECT_EQ(static_cast<GvSFFloat*>(single)->getValue(), 0.0f);
    delete single;

    GvField* list = GvField::createByTypeName(L"MFFloat");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<GvMFFloat*>(list)->getCount(), 0);
    delete list;

    // Names are case-sensitive, and one that isn't known gives null and not some general field, so
    // callers must check the result.
    EXPECT_EQ(GvField::createByTypeName(L"sftime"), nullptr);
    EXPECT_EQ(GvField::createByTypeName(L"MFVec3d"), nullptr);
    EXPECT_EQ(GvField::createByTypeName(L"MFVec2d"), nullptr);
    EXPECT_EQ(GvField::createByTypeName(L"MFColorRGBA"), nullptr);
    EXPECT_EQ(GvField::createByTypeName(L"SFUrl"), nullptr);
    // The cast picks the overload for plain text, because a bare nullptr would not say which one
    // is meant.
    EXPECT_EQ(GvField::createByTypeName(static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST(GvFieldTest, NumberTextIgnoresADecimalCommaLocale)
{
    // With a decimal comma the C library would print 0.5 as "0,5" and stop reading "0.75" after
    // the 0. Files must look the same everywhere, so the conversions have to use the point
    // whatever the locale.
    DecimalCommaLocale locale;
    // Without such a locale the checks below would pass without proving anything, so the test is
    // marked as skipped.
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    GvSFFloat field(0.5f);
    GString text;
    ASSERT_TRUE(field.toText(text));
    EXPECT_STREQ(text.text(), L"0.5");
    EXPECT_TRUE(field.fromText(L"0.75"));
    EXPECT_EQ(field.getValue(), 0.75f);

    GvSFTime time;
    EXPECT_TRUE(time.fromText(L"1.25"));
    EXPECT_EQ(time.getValue(), 1.25);
    ASSERT_TRUE(time.toText(text));
    EXPECT_STREQ(text.text(), L"1.25");
}

TEST(GvFieldTest, StreamValueWritesInWriteMode)
{
    GvSFFloat field(0.5f);
    TempFile file;
    {
        // The inner scope ends the stream before the file is read back, so that buffered output
        // has been written by then.
        AStream stream(file.widePath().text(), "w");
        EXPECT_TRUE(field.streamValue(stream, L"value"));
    }
    // Only the value is written. The name passed to streamValue doesn't appear in the file.
    EXPECT_EQ(file.contents(), "0.5");
}

TEST(GvFieldTest, StreamValueReadsInReadMode)
{
    // Blanks and a comment line stand before the number and must be skipped to reach it.
    TempFile file("  # comment\n 0.75 ");
    GvSFFloat field;
    {
        AStream stream(file.widePath().text(), "r");
        // Has to be set before reading, as it tells the stream which character starts a comment.
        stream.commentChar = L'#';
        EXPECT_TRUE(field.streamValue(stream, L"value"));
    }
    EXPECT_EQ(field.getValue(), 0.75f);
    EXPECT_FALSE(field.isDefault());
}

TEST(GvFieldTest, StreamValueReportsAValueThatCannotBeRead)
{
    // Declared before the stream, which keeps a pointer to it.
    RecordingReporter log;
    TempFile file("abc");
    GvSFFloat field;
    {
        AStream stream(file.widePath().text(), "r");
        stream.setReporter(&log);
        EXPECT_FALSE(field.streamValue(stream, L"speed"));
    }
    // The default flag is gone although nothing could be read, so it doesn't prove that a value
    // was set; the return value has to be checked.
    EXPECT_FALSE(field.isDefault());
    ASSERT_EQ(log.errors().size(), 1u);
    // On reading, the name passed in serves to tell the user which field failed.
    EXPECT_NE(log.errors()[0].find(L"Couldn't read value for field \"speed\""), std::wstring::npos);
}

}  // namespace
