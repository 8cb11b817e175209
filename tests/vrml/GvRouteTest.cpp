/*
 * Checks how a change in one field travels to others through the connections hanging on it. Two
 * probe nodes act as source and target: a route puts a connection on the source field, and a
 * target in another node also keeps a record of it, so that either node can be destroyed first.
 * The tests add, trace, delete and loop such routes, then reach the same machinery from above,
 * through event names, "=" bindings and the IS records of prototypes. The last tests hang observer
 * and callback connections on a field and check their timing, reference counts and cleanup.
 */
#include "vrml/GvRouteConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/GReporter.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvIsConnection.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"

namespace {

// A node with one field of each access kind, a handler eventIn, an eventOut without a field object and an
// entry of an unknown kind.
class RouteProbe : public GvNode {
    RT_DECLARE_TYPE(RouteProbe);
    GV_DECLARE_FIELD_TABLE();

    RouteProbe()
    {
        // The table belongs to the class while this constructor runs for each probe, so the
        // builder also gets the class-wide table and first instance.
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        // The extra field object is the interface default of "a". The IS record test gets this 7
        // back when the instance offers no value.
        table.addField(L"a", a, GvFieldEntry::kExposedField, new GvSFFloat(7.0f));
        table.addField(L"b", b, GvFieldEntry::kExposedField);
        table.addField(L"count", count, GvFieldEntry::kField);
        table.addField(L"in", in, GvFieldEntry::kEventIn);
        table.addField(L"out", out, GvFieldEntry::kEventOut);
        // This entry has a handler but no field object, so it can receive events but cannot be the
        // source of a route.
        table.addEventIn(L"set_bump", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat,
                         static_cast<GvEventHandler>(&RouteProbe::bump));
        // 7 is none of the entry kinds used above, which lets a test see what a route to an
        // unknown kind does.
        table.addField(L"odd", odd, 7);
        // Appended only while the table is being filled; otherwise each further probe would add
        // another ghost to the shared table.
        if (table.registering()) {
            auto ghost = std::make_unique<GvFieldEntry>();
            ghost->name = GAtom(L"ghost");
            ghost->type = &GvSFFloat::rtTypeInfo;
            ghost->typeId = GvFieldTypeId::SFFloat;
            // The entry has a name, type and kind but neither a field object nor a handler, so a
            // route has nothing to attach to at either end.
            ghost->kind = GvFieldEntry::kEventOut;
            table.table().appendEntry(std::move(ghost));
        }
    }

    int32_t bump(GvField* value)
    {
        ++bumps;
        // The cast is unchecked and relies on the entry being declared with the SFFloat type.
        lastBump = static_cast<GvSFFloat*>(value)->getValue();
        return 0;
    }

    GvSFFloat a;
    GvSFFloat b;
    GvSFInt32 count;
    GvSFFloat in;
    GvSFFloat out;
    GvSFFloat odd;
    int32_t bumps = 0;
    float lastBump = 0.0f;
};

RT_DEFINE_TYPE(RouteProbe, GvNode)
GV_DEFINE_FIELD_TABLE(RouteProbe)

int32_t indexOf(const GvNode& node, const wchar_t* name)
{
    return node.getFieldTable()->indexOf(name);
}

// Counts by walking the list of connections that start at this field; connections arriving at it
// from other fields are not in that list.
int32_t connectionCount(const GvField& field)
{
    int32_t n = 0;
    for (const GvConnectionBase* c = field.getConnections(); c != nullptr; c = c->next())
        ++n;
    return n;
}

// Node records can be of several types, so only those that stand for an incoming route are
// counted.
int32_t routeRecordCount(const GvNode& node)
{
    int32_t n = 0;
    for (const GvConnectionBase* c = node.getNodeRecords(); c != nullptr; c = c->next())
        n += rtCast<GvRouteFromConnection>(c) != nullptr ? 1 : 0;
    return n;
}

using testsupport::Level;
using testsupport::Record;
using testsupport::RecordingReporter;

class RouteTest : public ::testing::Test {
protected:
    RouteTest()
    {
        // The handles keep the probes alive. Emptying one destroys its probe, which the tests on
        // destroyed ends use.
        source.set(new RouteProbe);
        target.set(new RouteProbe);
    }

    // The cast holds because the constructor puts nothing but probes into the handles. Neither
    // accessor may be used once its handle has been emptied.
    RouteProbe& src() { return static_cast<RouteProbe&>(*source); }
    RouteProbe& dst() { return static_cast<RouteProbe&>(*target); }
    // Looks the name up in the source's table but serves both ends, since two nodes of one class
    // share a table.
    int32_t at(const wchar_t* name) { return indexOf(src(), name); }
    // Trace lines go to the target's browser's reporter.
    void reportTo(GReporter* reporter)
    {
        browser.reporter = reporter;
        dst().setBrowser(&browser);
    }

    // Declared before the handles and so destroyed after them, which keeps the pointer given to
    // the target valid for the node's whole life.
    RecordingBrowserServices browser;
    GvNodeHandle source;
    GvNodeHandle target;
};

TEST_F(RouteTest, DeliversChangesAndMarksBothEnds)
{
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), false));
    EXPECT_TRUE(src().hasFlag(GvNode::kRouteSource));
    EXPECT_TRUE(dst().hasFlag(GvNode::kRouteTarget));
    // The record lies with the target; the source has the connection on its field instead.
    EXPECT_EQ(routeRecordCount(dst()), 1);
    EXPECT_EQ(routeRecordCount(src()), 0);

    src().a.setValue(2.5f);
    EXPECT_FLOAT_EQ(dst().b.getValue(), 2.5f);
    // A delivered value ends the default state just as a direct setValue does.
    EXPECT_FALSE(dst().b.isDefault());
}

TEST_F(RouteTest, SameRouteTwiceLeavesOneConnection)
{
    EXPECT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), false));
    EXPECT_FALSE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), false));
    // The trace variant counts as the same route.
    EXPECT_FALSE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), true));
    EXPECT_EQ(connectionCount(src().a), 1);
    EXPECT_EQ(routeRecordCount(dst()), 1);

    // Another target entry makes another route, even between the same two nodes, so the source
    // field now has two connections.
    EXPECT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"set_bump"), false));
    EXPECT_FALSE(addRoute(&src(), at(L"a"), &dst(), at(L"set_bump"), false));
    EXPECT_EQ(connectionCount(src().a), 2);
}

TEST_F(RouteTest, RefusesRoutesWithoutEnds)
{
    struct Case {
        const char* what;
        GvNode* sourceNode;
        int32_t sourceIndex;
        GvNode* targetNode;
        int32_t targetIndex;
    };
    RouteProbe& s = src();
    RouteProbe& t = dst();
    // Each row spoils one end and leaves the other usable, except the first, where both ends are
    // valid but are the same field.
    const Case cases[] = {
        {"field to itself", &s, at(L"a"), &s, at(L"a")},
        {"source index outside the table", &s, 99, &t, at(L"b")},
        {"source entry without field object", &s, at(L"set_bump"), &t, at(L"b")},
        {"target index outside the table", &s, at(L"a"), &t, -1},
        {"set-field target without field object", &s, at(L"a"), &t, at(L"ghost")},
        {"no source node", nullptr, 0, &t, at(L"b")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(addRoute(c.sourceNode, c.sourceIndex, c.targetNode, c.targetIndex, false)) << c.what;
    }
    // A refused route must leave nothing half made: no connection on the source field and no
    // record at the target.
    EXPECT_EQ(connectionCount(s.a), 0);
    EXPECT_EQ(t.getNodeRecords(), nullptr);
}

TEST_F(RouteTest, RouteWithinOneNodeMakesNoRecord)
{
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &src(), at(L"b"), false));
    // Source and target go together when they share a node, and delivery and deletion below work
    // without a record.
    EXPECT_EQ(src().getNodeRecords(), nullptr);
    src().a.setValue(4.0f);
    EXPECT_FLOAT_EQ(src().b.getValue(), 4.0f);
    EXPECT_TRUE(deleteRoute(&src(), at(L"a"), &src(), at(L"b")));
    EXPECT_EQ(connectionCount(src().a), 0);
}

TEST_F(RouteTest, UnknownEntryKindConnectsNothingButSucceeds)
{
    // The call succeeds and flags the target, yet no connection exists, so a true result does not
    // prove that values will flow.
    EXPECT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"odd"), false));
    EXPECT_EQ(connectionCount(src().a), 0);
    EXPECT_TRUE(dst().hasFlag(GvNode::kRouteTarget));
}

TEST_F(RouteTest, HandlerRouteCallsHandlerAndNeverTraces)
{
    RecordingReporter reporter;
    reportTo(&reporter);
    // Tracing is asked for here, but delivery to a handler writes no trace line.
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"set_bump"), true));
    src().a.setValue(3.0f);
    EXPECT_EQ(dst().bumps, 1);
    EXPECT_FLOAT_EQ(dst().lastBump, 3.0f);
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(RouteTest, TraceLineBeforeEachDeliveryEvenWhenMuted)
{
    RecordingReporter reporter;
    // Muting does not hold back trace lines; both must still arrive.
    reporter.setMuted(true);
    reportTo(&reporter);
    src().setName(L"Src");
    dst().setName(L"Dst");
    std::vector<float> targetAtTrace;
    // The hook runs during the report itself, so it catches the target's value at that very
    // moment, not after delivery.
    reporter.onRecord = [&](const Record& r) {
        if (r.level == Level::Warning)
            targetAtTrace.push_back(dst().b.getValue());
    };

    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), true));
    src().a.setValue(1.5f);
    src().a.setValue(2.0f);

    const std::vector<std::wstring> warnings = reporter.warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], L"ROUTE SET FIELD: Src (RouteProbe).a  ==> Dst (RouteProbe).b  = 1.5");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(warnings[1].rfind(L"ROUTE SET FIELD: ", 0), 0u);
    // Each line is written while the target still holds the previous value.
    EXPECT_EQ(targetAtTrace, (std::vector<float>{0.0f, 1.5f}));
    EXPECT_FLOAT_EQ(dst().b.getValue(), 2.0f);
}

TEST_F(RouteTest, TraceWithoutReporterStillDelivers)
{
    // Tracing with nowhere to write must skip the line and not the delivery.
    reportTo(nullptr);
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), true));
    src().a.setValue(6.0f);
    EXPECT_FLOAT_EQ(dst().b.getValue(), 6.0f);
}

TEST_F(RouteTest, DestroyedTargetTakesItsRoutesAlong)
{
    // The three routes cover a traced field, a handler and a second source field, since each
    // leaves its own connection to clean up.
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), true));
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"set_bump"), false));
    ASSERT_TRUE(addRoute(&src(), at(L"b"), &dst(), at(L"a"), false));
    target.set(nullptr);
    EXPECT_EQ(connectionCount(src().a), 0);
    EXPECT_EQ(connectionCount(src().b), 0);
    // With a connection left behind, these changes would be delivered into a destroyed node.
    src().a.setValue(1.0f);
    src().b.setValue(1.0f);
}

TEST_F(RouteTest, DestroyedSourceDropsTheTargetsRecords)
{
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), false));
    ASSERT_TRUE(addRoute(&src(), at(L"out"), &dst(), at(L"set_bump"), false));
    // The records must go with the source, or the target would later follow them to fields that no
    // longer exist. The at() helper cannot be used after this, as it reads the source's table.
    source.set(nullptr);
    EXPECT_EQ(dst().getNodeRecords(), nullptr);
}

TEST_F(RouteTest, DeleteRouteRemovesConnectionRecordAndTargetFlag)
{
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"b"), false));
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"set_bump"), false));

    EXPECT_TRUE(deleteRoute(&src(), at(L"a"), &dst(), at(L"b")));
    EXPECT_EQ(connectionCount(src().a), 1);
    // One route is still left, so the target flag stays; it falls with the last one below.
    EXPECT_TRUE(dst().hasFlag(GvNode::kRouteTarget));

    EXPECT_TRUE(deleteRoute(&src(), at(L"a"), &dst(), at(L"set_bump")));
    EXPECT_EQ(connectionCount(src().a), 0);
    EXPECT_EQ(dst().getNodeRecords(), nullptr);
    EXPECT_FALSE(dst().hasFlag(GvNode::kRouteTarget));

    // Nothing may arrive any more: the handler count and the target value are still those of a new
    // probe.
    src().a.setValue(9.0f);
    EXPECT_EQ(dst().bumps, 0);
    EXPECT_FLOAT_EQ(dst().b.getValue(), 0.0f);
}

TEST_F(RouteTest, DeleteRouteAnswersByItsEnds)
{
    // Ends that exist: true even without a route.
    EXPECT_TRUE(deleteRoute(&src(), at(L"a"), &dst(), at(L"b")));
    EXPECT_TRUE(deleteRoute(&src(), at(L"a"), &dst(), at(L"set_bump")));
    // The answer depends on whether each end could carry a route: ghost has nothing to receive
    // with, and set_bump has no field object to send from.
    EXPECT_FALSE(deleteRoute(&src(), at(L"a"), &dst(), at(L"ghost")));
    EXPECT_FALSE(deleteRoute(&src(), at(L"set_bump"), &dst(), at(L"b")));
}

TEST_F(RouteTest, CycleStopsAtTheFieldAlreadyFiring)
{
    ASSERT_TRUE(addRoute(&src(), at(L"a"), &dst(), at(L"a"), false));
    ASSERT_TRUE(addRoute(&dst(), at(L"a"), &src(), at(L"a"), false));
    // The 5 goes from source to target and back to the source field, which is still firing and so
    // stops it. Without that stop the two fields would call each other without end.
    src().a.setValue(5.0f);
    EXPECT_FLOAT_EQ(dst().a.getValue(), 5.0f);
    EXPECT_FLOAT_EQ(src().a.getValue(), 5.0f);
}

TEST_F(RouteTest, SendEventInReachesHandlerOrField)
{
    GvSFFloat value(8.0f);
    // No route is involved: the value goes straight to the entry, by handler if it has one and
    // into its field otherwise.
    EXPECT_TRUE(sendEventIn(&value, &dst(), at(L"set_bump")));
    EXPECT_EQ(dst().bumps, 1);
    EXPECT_TRUE(sendEventIn(&value, &dst(), at(L"in")));
    EXPECT_FLOAT_EQ(dst().in.getValue(), 8.0f);
    EXPECT_FALSE(sendEventIn(nullptr, &dst(), at(L"in")));
    EXPECT_FALSE(sendEventIn(&value, &dst(), at(L"ghost")));
}

// A source that sends events of its own accord, as a Script does.
class SelfSendingProbe : public RouteProbe {
public:
    bool sendsOwnEvents() const override { return true; }
};

TEST(RouteNodeTest, ARouteFromANodeSendingItsOwnEventsIsDynamicWithItsEnds)
{
    // The plain probe is the counter-check: the same route from it must leave the route and both
    // ends static.
    for (const bool selfSending : {false, true}) {
        SCOPED_TRACE(selfSending);
        GvNodeHandle from(selfSending ? new SelfSendingProbe : new RouteProbe);
        GvNodeHandle to(new RouteProbe);
        GvNodeHandle node(new GvRoute);
        auto& route = static_cast<GvRoute&>(*node);
        // Both handles stay in scope during the check, so the ends outlive the use of the route.
        route.set(from.get(), indexOf(*from, L"out"), to.get(), indexOf(*to, L"in"));
        PointerHashMap visited;
        // Must run before the two checks below, because this call is what passes the dynamic state
        // on to the ends.
        EXPECT_EQ(route.checkDynamic(visited), selfSending);
        EXPECT_EQ(from->isDynamic(), selfSending);
        EXPECT_EQ(to->isDynamic(), selfSending);
    }
}

class RouteStatementTest : public RouteTest {
protected:
    RouteStatementTest()
    {
        parser.reporter = &reporter;
        parser.setInputString(L"");
        // The base constructor has already made both nodes. Their names appear at the front of the
        // expected error messages.
        src().setName(L"S");
        dst().setName(L"T");
    }

    GvTextParser parser;
    RecordingReporter reporter;
};

TEST_F(RouteStatementTest, ResolvesEventNameForms)
{
    // The suffix and prefix forms both resolve to the plain exposed fields: "a_changed" to a and
    // "set_b" to b.
    EXPECT_TRUE(GvParser::addRoute(&parser, &src(), L"a_changed", &dst(), L"set_b"));
    src().a.setValue(2.0f);
    EXPECT_FLOAT_EQ(dst().b.getValue(), 2.0f);
    // The reverse also works: "bump" finds the eventIn that the table calls "set_bump".
    EXPECT_TRUE(GvParser::addRoute(&parser, &src(), L"out", &dst(), L"bump"));
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(RouteStatementTest, ReportsMissingEvents)
{
    struct Case {
        const wchar_t* sourceName;
        const wchar_t* targetName;
        const wchar_t* message;
    };
    // The first two rows fail at the source because those entries only take events in. The others
    // fail at the target, and their message names the type being routed.
    const Case cases[] = {
        {L"in", L"b", L"S . in, no such eventOut"},
        {L"set_bump", L"b", L"S . set_bump, no such eventOut"},
        {L"a", L"count_x", L"T . count_x, no eventIn of type SFFloat "},
        // "count" is a plain field of another type.
        {L"a", L"count", L"T . count, no eventIn of type SFFloat "},
    };
    for (const Case& c : cases) {
        reporter.clear();
        // The cases all report at the same input line and the parser remembers the last line it
        // reported, so this is reset to let each case give its own error.
        parser.lastReportedLine = -1;
        EXPECT_FALSE(GvParser::addRoute(&parser, &src(), c.sourceName, &dst(), c.targetName));
        ASSERT_EQ(reporter.errors().size(), 1u);
        EXPECT_NE(reporter.errors()[0].find(c.message), std::wstring::npos) << reporter.errors()[0];
        EXPECT_EQ(parser.lastLevel, kGvLevelField);
    }
    EXPECT_EQ(connectionCount(src().a), 0);
}

TEST_F(RouteStatementTest, EqualsBindingFollowsTheNamedEventOut)
{
    // The binding text names its node, so the name must be known to the parser's name space before
    // reading.
    parser.nameSpace->defineName(GAtom(L"S"), &src(), false);
    src().a.setValue(4.0f);
    parser.setInputString(L"= S.a");
    ASSERT_TRUE(dst().b.readFieldValue(parser, L"b"));
    // Binding copies the current value at once; the later change to 5 shows that the link also
    // stays live.
    EXPECT_FLOAT_EQ(dst().b.getValue(), 4.0f);
    // The bound field lists the binding among its own connections, while the eventOut has one that
    // delivers. Both must go when the node does.
    ASSERT_NE(rtCast<GvIsFieldConnection>(dst().b.getConnections()), nullptr);
    src().a.setValue(5.0f);
    EXPECT_FLOAT_EQ(dst().b.getValue(), 5.0f);

    // The bound node going takes the binding off the eventOut.
    target.set(nullptr);
    EXPECT_EQ(connectionCount(src().a), 0);
    src().a.setValue(6.0f);
}

TEST_F(RouteStatementTest, EqualsBindingFailures)
{
    parser.nameSpace->defineName(GAtom(L"S"), &src(), false);
    // In turn: an unknown node name, a missing dot, and a dot with no field name after it.
    const wchar_t* const inputs[] = {L"= Nobody.a", L"= S a", L"= S."};
    for (const wchar_t* input : inputs) {
        reporter.clear();
        parser.setInputString(input);
        parser.lastReportedLine = -1;
        EXPECT_FALSE(dst().b.readFieldValue(parser, L"b")) << input;
        EXPECT_EQ(dst().b.getConnections(), nullptr);
        ASSERT_FALSE(reporter.errors().empty());
    }
    // The reporter is cleared at the start of each pass, so this sees only the errors of the last
    // input.
    EXPECT_NE(reporter.errors()[0].find(L"Couldn't read = field target connection for field \"b\""),
              std::wstring::npos);
    // A field name that names no eventOut binds nothing but is no error.
    parser.setInputString(L"= S.nothing");
    EXPECT_TRUE(dst().b.readFieldValue(parser, L"b"));
    EXPECT_EQ(connectionCount(src().a), 0);
}

TEST_F(RouteTest, EventIsRecordRoutesBothWaysAndCopiesOnce)
{
    RouteProbe& instance = src();
    RouteProbe& body = dst();
    body.b.setValue(3.0f);

    GvProtoEventIsConnection in;
    in.interfaceIndex = at(L"a");
    in.bodyFieldIndex = at(L"b");
    // A record left at its defaults routes inward, from the instance's "a" to the body's "b".
    EXPECT_TRUE(in.apply(&instance, &body, nullptr));
    instance.a.setValue(1.0f);
    EXPECT_FLOAT_EQ(body.b.getValue(), 1.0f);

    GvProtoEventIsConnection out;
    out.interfaceIndex = at(L"in");
    out.bodyFieldIndex = at(L"b");
    // This record runs the other way, from the body out to the instance, and copies the current
    // value once when applied.
    out.routeIn = 0;
    out.routeOut = 1;
    out.copyValue = 1;
    // Taken before apply, so the check below shows that the outward route hangs on the body's
    // field and not on the instance's.
    int32_t inConnections = connectionCount(instance.in);
    EXPECT_TRUE(out.apply(&instance, &body, nullptr));
    EXPECT_FLOAT_EQ(instance.in.getValue(), 1.0f);
    EXPECT_EQ(connectionCount(instance.in), inConnections);
    body.b.setValue(2.0f);
    EXPECT_FLOAT_EQ(instance.in.getValue(), 2.0f);

    const GvInterfaceIndexMap unmapped{-1, -1};
    // The map turns interface indices into those of the instance, and -1 means no counterpart, so
    // there is nothing to route.
    EXPECT_FALSE(in.apply(&instance, &body, &unmapped));
}

TEST_F(RouteTest, FieldIsRecordTakesInstanceValueOrInterfaceDefault)
{
    RouteProbe& instance = src();
    RouteProbe& body = dst();
    GvProtoFieldIsConnection record;
    // The prototype supplies the interface defaults, which are needed when the instance has no
    // matching entry.
    record.prototype = &instance;
    record.interfaceIndex = at(L"a");
    record.bodyFieldIndex = at(L"b");
    // This route works as a detector: if taking the value fired "b", the value would show up in
    // "in".
    ASSERT_TRUE(addRoute(&body, at(L"b"), &body, at(L"in"), false));

    instance.a.setValue(2.0f);
    EXPECT_TRUE(record.apply(&instance, &body, nullptr));
    EXPECT_FLOAT_EQ(body.b.getValue(), 2.0f);
    // Nothing fired while the value was taken.
    EXPECT_FLOAT_EQ(body.in.getValue(), 0.0f);
    // The field can propagate after the silent copy, so later changes do go out.
    EXPECT_TRUE(body.b.hasFlag(GvField::kPropagate));

    // Mapped away: the interface default of "a" (7).
    const GvInterfaceIndexMap map(8, -1);
    // The map has one entry for each of the probe's eight table entries, all -1, so the instance's
    // own 2 is passed over.
    EXPECT_TRUE(record.apply(&instance, &body, &map));
    EXPECT_FLOAT_EQ(body.b.getValue(), 7.0f);
    record.interfaceIndex = at(L"b");
    // "b" was declared without a default, so with the instance mapped away there is no value to
    // take.
    EXPECT_FALSE(record.apply(&instance, &body, &map));
}

// A float field that hands out a counted EventOut object.
class ObservedFloat : public GvSFFloat {
public:
    struct EventOutObject : IDispatch {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        uint32_t AddRef() override { return ++references; }
        // The object is a member of the field, so a count of 0 must not delete it. The count only
        // shows whether references were given back.
        uint32_t Release() override { return --references; }
        HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
        {
            return E_NOTIMPL;
        }
        uint32_t references = 0;
    };

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!(iid == IID_EventOut))
            return GvSFFloat::QueryInterface(iid, object);
        // The reference is taken before the pointer is handed out, as COM requires, and the caller
        // has to release it.
        eventOut.AddRef();
        *object = static_cast<IDispatch*>(&eventOut);
        return S_OK;
    }

    EventOutObject eventOut;
};

class RecordingObserver : public EventOutObserver {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Observers live on the test's stack, so Release counts down and never deletes.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT callbackTriggered(IDispatch* value, double timeStamp, IDispatch* userData) override
    {
        calls.push_back({value, timeStamp, userData});
        return S_OK;
    }

    // The pointers are kept without taking references and serve only for comparison.
    struct Call {
        IDispatch* value;
        double time;
        IDispatch* userData;
    };
    std::vector<Call> calls;
    uint32_t references = 0;
};

TEST(ObserverConnectionTest, TellsObserverWithTimeAndUserData)
{
    RecordingObserver observer;
    RecordingObserver userData;
    double time = 12.5;
    // Declared after the observers and the time, so the field and any connection it still has are
    // destroyed first.
    ObservedFloat field;
    // The connection takes one reference on each object but keeps only the address of the time, so
    // it reads the time at each delivery: 12.5 first, then 13.
    field.addConnection(new GvComEventOutObserverConnection(&observer, &userData, &time));
    EXPECT_EQ(observer.references, 1u);
    EXPECT_EQ(userData.references, 1u);

    field.setValue(1.0f);
    time = 13.0;
    field.setValue(2.0f);
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0].value, static_cast<IDispatch*>(&field.eventOut));
    EXPECT_DOUBLE_EQ(observer.calls[0].time, 12.5);
    EXPECT_DOUBLE_EQ(observer.calls[1].time, 13.0);
    EXPECT_EQ(observer.calls[1].userData, &userData);
    // Each delivery borrows the EventOut object and releases it again, which leaves the count at 0
    // after two calls.
    EXPECT_EQ(field.eventOut.references, 0u);

    // The predicate picks the connections of this observer and the result is how many were
    // removed. Removal destroys the connection, which gives back both references.
    EXPECT_EQ(field.removeConnectionIf(&GvComEventOutObserverConnection::isObserverConnection, &observer), 1);
    EXPECT_EQ(observer.references, 0u);
    EXPECT_EQ(userData.references, 0u);
}

TEST(ObserverConnectionTest, FieldWithoutEventOutIsNotObserved)
{
    RecordingObserver observer;
    double time = 0.0;
    GvSFLong field;
    field.addConnection(new GvComEventOutObserverConnection(&observer, nullptr, &time));
    // This field hands out no EventOut object, so there is nothing to pass to the observer and the
    // call is skipped.
    EXPECT_EQ(field.sendToConnections(), 0);
    EXPECT_TRUE(observer.calls.empty());
}

TEST(CallbackConnectionTest, CallsBackAndCleansUp)
{
    // Declared outside the inner block, as the cleanup writes to it while the field is being
    // destroyed.
    struct Record {
        int calls = 0;
        double time = -1.0;
        GvField* source = nullptr;
        bool cleaned = false;
    } record;
    double time = 4.0;
    {
        GvSFFloat field;
        auto* connection = static_cast<GvCCallbackConnection*>(GvCCallbackConnection::classType().createInstance());
        connection->userData = &record;
        // The lambdas capture nothing and reach the record through the user data pointer.
        connection->callback = [](void* data, GvField* source, double t) {
            auto* r = static_cast<Record*>(data);
            ++r->calls;
            r->time = t;
            r->source = source;
        };
        connection->cleanUp = [](void* data) { static_cast<Record*>(data)->cleaned = true; };
        connection->time = &time;
        field.addConnection(connection);
        field.setValue(1.0f);
        EXPECT_EQ(record.calls, 1);
        EXPECT_DOUBLE_EQ(record.time, 4.0);
        EXPECT_EQ(record.source, &field);
        // An ordinary call must not run the cleanup; that comes once the field leaves the block
        // and takes its connection along.
        EXPECT_FALSE(record.cleaned);
    }
    EXPECT_TRUE(record.cleaned);
}

}  // namespace
