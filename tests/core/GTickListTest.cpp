#include "core/GTickList.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vrml/CTimeDependent.h"

namespace {

struct Call {
    std::string who;
    double delta;
    double time;
};

// Records its calls in a shared log and runs an optional action inside its tick.
class Recorder : public CTimeDependent {
public:
    Recorder(std::string name, std::vector<Call>& log) : name_(std::move(name)), log_(log) {}
    void tick(double delta, double time) override
    {
        log_.push_back({name_, delta, time});
        if (onTick)
            onTick();
    }
    std::function<void()> onTick;

private:
    std::string name_;
    std::vector<Call>& log_;
};

std::vector<std::string> callers(const std::vector<Call>& log)
{
    std::vector<std::string> names;
    for (const Call& call : log)
        names.push_back(call.who);
    return names;
}

using Names = std::vector<std::string>;

TEST(GTickListTest, PassesDeltaInRegistrationOrderAndClampsBackwardTime)
{
    std::vector<Call> log;
    Recorder a("a", log), b("b", log);
    GTickList list;
    EXPECT_EQ(list.add(&b), 0.0);
    list.add(&a);
    list.tick(1.5);
    list.tick(4.0);
    list.tick(2.0);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(callers(log), (Names{"b", "a", "b", "a", "b", "a"}));
    EXPECT_DOUBLE_EQ(log[0].delta, 1.5);
    EXPECT_DOUBLE_EQ(log[2].delta, 2.5);
    EXPECT_DOUBLE_EQ(log[2].time, 4.0);
    // Time going back passes 0 and still moves the last time back.
    EXPECT_DOUBLE_EQ(log[4].delta, 0.0);
    EXPECT_DOUBLE_EQ(list.getLastTime(), 2.0);
    EXPECT_DOUBLE_EQ(list.add(&a), 2.0);
}

TEST(GTickListTest, ListMembershipOutsideATick)
{
    std::vector<Call> log;
    Recorder a("a", log), b("b", log), c("c", log), never("never", log);
    GTickList list;
    list.add(&a);
    list.add(&b);
    list.add(&a);
    list.add(&c);
    list.remove(&never);
    list.remove(&b);
    EXPECT_EQ(list.getCount(), 2);
    list.tick(1.0);
    EXPECT_EQ(callers(log), (Names{"a", "c"}));
    // A removed object comes back at the end.
    list.add(&b);
    log.clear();
    list.tick(2.0);
    EXPECT_EQ(callers(log), (Names{"a", "c", "b"}));
    EXPECT_DOUBLE_EQ(GTickList::setRegistered(&list, &a, false), 0.0);
    EXPECT_FALSE(list.contains(&a));
    EXPECT_DOUBLE_EQ(GTickList::setRegistered(&list, &a, true), 2.0);
    EXPECT_TRUE(list.contains(&a));
    EXPECT_DOUBLE_EQ(GTickList::setRegistered(nullptr, &a, true), 0.0);
}

TEST(GTickListTest, ChangesInsideATickApplyAfterThePass)
{
    std::vector<Call> log;
    Recorder a("a", log), b("b", log), c("c", log), late("late", log);
    GTickList list;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    // a removes itself and c, and adds late and b again (already listed).
    a.onTick = [&] {
        list.remove(&a);
        list.remove(&c);
        list.add(&late);
        list.add(&b);
    };
    list.tick(1.0);
    EXPECT_EQ(callers(log), (Names{"a", "b"}));
    EXPECT_FALSE(list.contains(&a));
    EXPECT_EQ(list.getCount(), 2);
    log.clear();
    list.tick(2.0);
    EXPECT_EQ(callers(log), (Names{"b", "late"}));
}

// Pairs of requests made inside one tick: the last one decides.
TEST(GTickListTest, TheLastRequestInsideATickWins)
{
    struct Case {
        bool listedBefore;
        bool addFirst;
        bool listedAfter;
    };
    for (const Case& tc : {Case{false, true, false}, Case{true, true, false}, Case{true, false, true},
                           Case{false, false, true}}) {
        std::vector<Call> log;
        Recorder driver("driver", log), object("object", log);
        GTickList list;
        list.add(&driver);
        if (tc.listedBefore)
            list.add(&object);
        driver.onTick = [&] {
            if (tc.addFirst) {
                list.add(&object);
                list.remove(&object);
            } else {
                list.remove(&object);
                list.add(&object);
            }
        };
        list.tick(1.0);
        EXPECT_EQ(list.contains(&object), tc.listedAfter) << tc.listedBefore << tc.addFirst;
        // An object removed inside the pass is not called in it, even when added again.
        EXPECT_EQ(callers(log), (Names{"driver"})) << tc.listedBefore << tc.addFirst;
    }
}

TEST(GTickListTest, ATickFromInsideATickDoesNothing)
{
    std::vector<Call> log;
    Recorder a("a", log), b("b", log);
    GTickList list;
    list.add(&a);
    list.add(&b);
    a.onTick = [&] { list.tick(5.0); };
    list.tick(1.0);
    EXPECT_EQ(callers(log), (Names{"a", "b"}));
    EXPECT_DOUBLE_EQ(list.getLastTime(), 1.0);
}

TEST(GTickListTest, ManyRemovalsKeepTheOthersInOrder)
{
    std::vector<Call> log;
    // A deque: the objects stay where the list saw them.
    std::deque<Recorder> objects;
    for (int i = 0; i < 100; ++i)
        objects.emplace_back(std::to_string(i), log);
    GTickList list;
    for (Recorder& object : objects)
        list.add(&object);
    // Every object whose number is not a multiple of 7, the first ones inside a tick.
    objects[0].onTick = [&] {
        for (int i = 1; i < 50; ++i) {
            if (i % 7 != 0)
                list.remove(&objects[i]);
        }
    };
    list.tick(1.0);
    objects[0].onTick = nullptr;
    for (int i = 50; i < 100; ++i) {
        if (i % 7 != 0)
            list.remove(&objects[i]);
    }
    list.add(&objects[1]);
    log.clear();
    list.tick(2.0);
    Names expected;
    for (int i = 0; i < 100; i += 7)
        expected.push_back(std::to_string(i));
    expected.push_back("1");
    EXPECT_EQ(callers(log), expected);
    for (int i = 0; i < 100; i += 7)
        list.remove(&objects[i]);
    list.remove(&objects[1]);
    EXPECT_EQ(list.getCount(), 0);
    list.add(&objects[3]);
    log.clear();
    list.tick(3.0);
    EXPECT_EQ(callers(log), (Names{"3"}));
}

// Registration from other threads while the session thread ticks (run under ThreadSanitizer too).
TEST(GTickListTest, ObjectsRegisterFromOtherThreads)
{
    class Counter : public CTimeDependent {
    public:
        void tick(double, double) override { ++calls; }
        int calls = 0;
    };
    std::vector<Counter> objects(8);
    GTickList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (int i = t * 4; i < t * 4 + 4; ++i) {
                    list.add(&objects[i]);
                    if (round % 2 == 1)
                        list.remove(&objects[i]);
                }
            }
        });
    }
    for (int frame = 1; frame <= 200; ++frame)
        list.tick(frame * 0.01);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(list.getCount(), 0);
}

}  // namespace
