#include "base/GAtom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cwchar>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/GCriticalSection.h"

namespace {

// Static initialisers intern keywords before main; the table must already be usable then.
const GAtomEntry* const g_earlyAtom = atomIntern(L"DEF");

TEST(GAtomTest, InterningIsIdentity)
{
    const GAtomEntry* first = atomIntern(L"Transform");
    const GAtomEntry* second = atomIntern(L"Transform");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first->text, L"Transform");
    EXPECT_NE(atomIntern(L"transform"), first);

    // Interning copies the text: the caller's buffer may change afterwards.
    std::wstring scratch = L"children";
    const GAtomEntry* children = atomIntern(scratch.c_str());
    scratch[0] = L'C';
    EXPECT_STREQ(children->text, L"children");

    const GAtom handle(L"Transform");
    EXPECT_TRUE(handle == GAtom::fromText(L"Transform"));
    EXPECT_EQ(handle.entry(), first);
    EXPECT_TRUE(handle.equalsText(L"Transform"));
    EXPECT_FALSE(handle.equalsText(L"TransformX"));

    EXPECT_EQ(atomIntern(L"DEF"), g_earlyAtom);
}

TEST(GAtomTest, EmptyTextIsAnAtom)
{
    const GAtom empty;
    EXPECT_STREQ(empty.text(), L"");
    EXPECT_EQ(empty.hash(), 0u);
    EXPECT_TRUE(empty == GAtom(L""));
    EXPECT_EQ(atomIntern(nullptr), empty.entry());
}

TEST(GAtomTest, HashShiftsWrapAfterTwentyFour)
{
    EXPECT_EQ(atomHash(L""), 0u);
    EXPECT_EQ(atomHash(L"a"), 0x61u);
    EXPECT_EQ(atomHash(L"abcdef"), 0x66380EDu);
    EXPECT_EQ(atomHash(L"abcdefghijkl"), 0xB49EE81u);
    EXPECT_EQ(atomIntern(L"abcdef")->hash, 0x66380EDu);
}

size_t longestChain(const GAtomTable& table)
{
    size_t longest = 0;
    for (uint32_t b = 0; b < table.bucketCount(); ++b) {
        size_t chain = 0;
        for (const GAtomEntry* e = table.bucketHead(b); e != nullptr; e = e->next)
            ++chain;
        longest = std::max(longest, chain);
    }
    return longest;
}

TEST(GAtomTest, TextsOfOneHashStayApartAndSpreadOverTheBuckets)
{
    // Two units {1 ^ (d << 5), d} all hash to 1: a world could fill one chain with such names.
    GAtomTable table;
    constexpr int kNames = 20000;
    std::vector<std::wstring> names;
    for (int d = 1; d <= kNames; ++d)
        names.push_back({static_cast<wchar_t>(1 ^ (d << 5)), static_cast<wchar_t>(d)});
    std::vector<const GAtomEntry*> entries;
    for (const std::wstring& name : names) {
        ASSERT_EQ(atomHash(name.c_str()), 1u);
        entries.push_back(table.intern(name.c_str()));
    }
    EXPECT_EQ(std::set<const GAtomEntry*>(entries.begin(), entries.end()).size(), size_t{kNames});
    EXPECT_LE(longestChain(table), 64u);
    for (int i = 0; i < kNames; ++i) {
        EXPECT_EQ(table.find(names[size_t(i)].c_str()), entries[size_t(i)]) << i;
        EXPECT_EQ(table.intern(names[size_t(i)].c_str()), entries[size_t(i)]) << i;
    }
}

TEST(GAtomTest, BucketsGrowWithTheEntries)
{
    // As many names as a large world defines: chains stay short instead of growing with the count.
    GAtomTable table;
    constexpr int kNames = 40000;
    std::vector<const GAtomEntry*> entries;
    for (int i = 0; i < kNames; ++i)
        entries.push_back(table.intern((L"N" + std::to_wstring(i)).c_str()));
    EXPECT_GT(table.bucketCount(), GAtomTable::kInitialBucketCount);
    EXPECT_LE(table.entryCount(), 2u * table.bucketCount());
    EXPECT_LE(longestChain(table), 64u);
    for (int i = 0; i < kNames; ++i) {
        const std::wstring name = L"N" + std::to_wstring(i);
        EXPECT_EQ(table.find(name.c_str()), entries[size_t(i)]) << i;
        EXPECT_EQ(table.intern(name.c_str()), entries[size_t(i)]) << i;
    }
}

TEST(GAtomTest, TextsArePackedIntoPoolBlocks)
{
    GAtomTable table;
    const std::wstring fits(3998, L'p');
    const std::wstring tooLong(3999, L'q');
    const GAtomEntry* pooled = table.intern(fits.c_str());
    const GAtomEntry* own = table.intern(tooLong.c_str());
    EXPECT_TRUE(table.isPooled(pooled));
    EXPECT_FALSE(table.isPooled(own));
    EXPECT_EQ(std::wstring(own->text), tooLong);
    EXPECT_EQ(table.poolBlockCount(), 1);
    EXPECT_EQ(table.poolFreeUnits(), 1);
}

TEST(GAtomTest, AShortBlockTailIsNeverReused)
{
    GAtomTable table;
    table.intern(std::wstring(3994, L'f').c_str());
    ASSERT_EQ(table.poolFreeUnits(), 5);

    // Needs 6 units: a new block starts and the 5 left over stay unused.
    const GAtomEntry* five = table.intern(L"abcde");
    EXPECT_EQ(table.poolBlockCount(), 2);
    EXPECT_EQ(table.poolFreeUnits(), 4000 - 6);

    const GAtomEntry* four = table.intern(L"wxyz");
    EXPECT_EQ(table.poolBlockCount(), 2);
    EXPECT_EQ(four->text, five->text + 6);
}

TEST(GAtomTest, ConcurrentInterningAgrees)
{
    constexpr int kThreads = 8;
    constexpr int kNames = 600;
    std::vector<std::vector<const GAtomEntry*>> seen(kThreads, std::vector<const GAtomEntry*>(kNames));
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread walks the names from a different point so that first interns race.
            for (int k = 0; k < kNames; ++k) {
                const int i = (k * 7 + t * 75) % kNames;
                const std::wstring name = L"concurrentName" + std::to_wstring(i);
                seen[t][i] = atomIntern(name.c_str());
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int i = 0; i < kNames; ++i) {
        const std::wstring name = L"concurrentName" + std::to_wstring(i);
        const GAtomEntry* expected = atomIntern(name.c_str());
        EXPECT_STREQ(expected->text, name.c_str());
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(seen[t][i], expected) << "thread " << t << " name " << i;
        }
    }
}

TEST(GAtomTest, OutsideInputStopsAtTheBound)
{
    GAtomTable table;
    const GAtomEntry* known = table.intern(L"known");
    table.setLimits(2, 1000);
    ASSERT_NE(table.tryIntern(L"second"), nullptr);
    EXPECT_EQ(table.tryIntern(L"third"), nullptr);
    EXPECT_EQ(table.find(L"third"), nullptr);
    // Known texts are still answered, and trusted interning is not bounded.
    EXPECT_EQ(table.tryIntern(L"known"), known);
    EXPECT_NE(table.intern(L"third"), nullptr);

    GAtomTable units;
    units.setLimits(100, 10);
    EXPECT_NE(units.tryIntern(L"abcd"), nullptr);    // 5 units
    EXPECT_EQ(units.tryIntern(L"efghij"), nullptr);  // 7 more would pass 10
    EXPECT_NE(units.tryIntern(L"efgh"), nullptr);
}

// A sealed table keeps its entries and finds them while other threads add new ones to the part after the
// seal; the bound of outside input still holds there.
TEST(GAtomTest, ASealedTableKeepsItsEntriesAndTakesLaterOnesApart)
{
    GAtomTable table;
    std::vector<const GAtomEntry*> vocabulary;
    for (int i = 0; i < 500; ++i)
        vocabulary.push_back(table.intern((L"word" + std::to_wstring(i)).c_str()));
    table.seal();
    ASSERT_TRUE(table.isSealed());
    EXPECT_EQ(table.find(L"absent"), nullptr);

    std::barrier start(4);
    std::vector<std::thread> threads;
    std::vector<std::vector<const GAtomEntry*>> later(2, std::vector<const GAtomEntry*>(200));
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i)
                later[t][i] = table.intern((L"late" + std::to_wstring(i)).c_str());
        });
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 500; ++i)
                    ASSERT_EQ(table.find((L"word" + std::to_wstring(i)).c_str()), vocabulary[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(later[0], later[1]);
    EXPECT_EQ(table.find(L"late7"), later[0][7]);
    EXPECT_EQ(table.intern(L"word3"), vocabulary[3]);
    EXPECT_EQ(table.entryCount(), 700u);

    table.setLimits(701, 100000);
    EXPECT_NE(table.tryIntern(L"outside1"), nullptr);
    EXPECT_EQ(table.tryIntern(L"outside2"), nullptr);
}

// Tables of one budget share its bound; a table that goes gives its entries back.
TEST(GAtomTest, TablesOfOneBudgetShareItsBound)
{
    auto budget = std::make_shared<GAtomBudget>();
    budget->setLimits(3, 1000);
    auto first = std::make_shared<GAtomTable>(budget);
    GAtomTable second(budget);
    EXPECT_NE(first->tryIntern(L"one"), nullptr);
    EXPECT_NE(first->tryIntern(L"two"), nullptr);
    EXPECT_NE(second.tryIntern(L"three"), nullptr);
    EXPECT_EQ(second.tryIntern(L"four"), nullptr);
    EXPECT_EQ(budget->entryCount(), 3u);
    EXPECT_EQ(budget->textUnitCount(), 4u + 4u + 6u);
    first.reset();
    EXPECT_EQ(budget->entryCount(), 1u);
    EXPECT_NE(second.tryIntern(L"four"), nullptr);
}

TEST(GAtomTest, IdentifierCharacters)
{
    struct Case {
        wchar_t unit;
        bool vrml2;
        bool vrml1;
    };
    const Case cases[] = {
        {L'.', false, false}, {L'|', true, false}, {L'-', true, true},  {L'\t', false, false},
        {L' ', false, false}, {L'a', true, true},  {L'7', true, true},  {L'_', true, true},
        {L'#', false, true},  {L'{', false, false}, {L'(', true, false}, {L'=', true, false},
        {L'"', false, false}, {L'\'', false, false}, {L'+', true, true}, {L'\u00E9', true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIdentifierChar(c.unit, true), c.vrml2) << static_cast<int>(c.unit);
        EXPECT_EQ(isIdentifierChar(c.unit, false), c.vrml1) << static_cast<int>(c.unit);
    }
}

TEST(GCriticalSectionTest, FirstEntryFromManyThreadsInitialisesOnce)
{
    GCriticalSection lock;
    ASSERT_FALSE(lock.isInitialized());
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    long counter = 0;  // deliberately not atomic: the lock is what protects it
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                GCriticalSectionLock hold(lock);
                ++counter;
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_TRUE(lock.isInitialized());
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(GCriticalSectionTest, ReentrantForItsOwnerOnly)
{
    GCriticalSection lock;
    lock.enter();
    EXPECT_TRUE(lock.tryEnter());  // same thread: re-entry
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.tryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.leave();
    lock.leave();
    std::thread([&] {
        otherGotIt = lock.tryEnter();
        if (otherGotIt) {
            lock.leave();
        }
    }).join();
    EXPECT_TRUE(otherGotIt);
}

}  // namespace
