/*
 * Checks that member names are shared atoms, so that equal text means the same entry. Parsed
 * scripts supply names to compare with the known ones. The Browser's method names are checked for
 * uniqueness, for sharing with other objects and for lookup back to their ids.
 */
#include <gtest/gtest.h>

#include <set>

#include "ScriptTestSupport.h"
#include "script/VsMemberNames.h"
#include "script/VsOperators.h"
#include "script/VsStatement.h"

namespace {

using testsupport::ScriptFixture;

// The member node of the first statement of f.
const VsMemberAccess* firstMember(const ScriptFixture& s)
{
    // The bare expression v.x is itself the statement, so the cast finds the member node directly;
    // another kind of statement would give null. The node belongs to the fixture's program.
    const VsStatement* statement = s.program.findFunction(L"f")->getBody()->at(0);
    return dynamic_cast<const VsMemberAccess*>(statement);
}

TEST(VsMemberNames, ParsedNamesAreTheKnownAtomsAndCaseSensitive)
{
    ScriptFixture lower(L"function f(v) { v.x; }");
    ScriptFixture upper(L"function f(v) { v.X; }");
    ASSERT_TRUE(lower.compiled && upper.compiled);
    const VsMemberNames& names = vsMemberNames();
    EXPECT_TRUE(firstMember(lower)->name() == names.x);
    EXPECT_FALSE(firstMember(upper)->name() == names.x);
}

TEST(VsMemberNames, BrowserMethodNamesAreDistinctAndShareAtomsWithOtherObjects)
{
    const VsMemberNames& names = vsMemberNames();
    std::set<const GAtomEntry*> distinct;
    // Ids start at 1 because find answers 0 for an unknown name, as the last check shows.
    for (int32_t id = 1; id <= kVsBrowserMethodCount; ++id) {
        const GAtom name = names.browserMethods[static_cast<size_t>(id)];
        EXPECT_NE(name.text()[0], L'\0') << id;
        distinct.insert(name.entry());
    }
    // Equal names share one entry, so a duplicate would make the set smaller than the method
    // count.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kVsBrowserMethodCount));
    EXPECT_TRUE(names.browserMethods[1].equalsText(L"isKeyPressed"));
    EXPECT_TRUE(names.browserMethods[145].equalsText(L"internal_disableLogH"));
    // The Browser's getName and the node wrapper's getName are one atom.
    EXPECT_TRUE(names.browserMethods[2] == names.getName);
    EXPECT_TRUE(names.browserMethods[7] == names.getTime);
    // The table maps every name to its id; names are case-sensitive.
    for (int32_t id = 1; id <= kVsBrowserMethodCount; ++id)
        EXPECT_EQ(vsBrowserMethodTable().find(names.browserMethods[static_cast<size_t>(id)]), id);
    EXPECT_EQ(vsBrowserMethodTable().find(GAtom(L"GetName")), 0);
}

}  // namespace
