// Connections without a session cannot keep a new page out: requests end at their deadline whatever their
// pace, and a new connection takes the place of the oldest idle one once they hold their share of the slots.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "server/ConnectionGate.h"

namespace {

using Clock = ConnectionGate::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kRequestTime{2000};

// A connection that comes in and is read at once, as on the single-process server.
ConnectionGate::Admission enter(ConnectionGate& gate, uint64_t id, bool slotsFull, Clock::time_point now)
{
    const ConnectionGate::Admission admission = gate.admit(id, slotsFull, now);
    gate.reading(id, now);
    return admission;
}

TEST(ConnectionGate, ARequestEndsAtItsDeadlineUnlessItsWebSocketOpened)
{
    ConnectionGate gate(kRequestTime, 64);
    const Clock::time_point start = Clock::now();
    enter(gate, 1, false, start);
    enter(gate, 2, false, start + milliseconds(500));
    enter(gate, 3, false, start + milliseconds(600));
    gate.upgraded(2);
    EXPECT_EQ(gate.nextDeadline(), start + kRequestTime);

    std::vector<uint64_t> expired;
    gate.takeExpired(start + kRequestTime - milliseconds(1), expired);
    EXPECT_TRUE(expired.empty());
    gate.takeExpired(start + kRequestTime + milliseconds(600), expired);
    EXPECT_EQ(expired, (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(gate.nextDeadline(), Clock::time_point::max());
    EXPECT_EQ(gate.waiting(), 1);
}

TEST(ConnectionGate, ANewConnectionTakesThePlaceOfTheOldestIdleOne)
{
    // Four slots: two for connections without a session.
    ConnectionGate gate(kRequestTime, 4);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(enter(gate, 1, false, start).admitted);
    EXPECT_TRUE(enter(gate, 2, false, start).admitted);
    gate.upgraded(1);

    // Both are young: the third is refused, and has only the grace for the request it is refused on.
    const ConnectionGate::Admission young = enter(gate, 3, false, start + milliseconds(10));
    EXPECT_FALSE(young.admitted);
    EXPECT_EQ(young.displaced, 0u);
    EXPECT_EQ(gate.nextDeadline(), start + milliseconds(10) + ConnectionGate::kGrace);

    const Clock::time_point later = start + ConnectionGate::kGrace;
    const ConnectionGate::Admission old = enter(gate, 4, false, later);
    EXPECT_TRUE(old.admitted);
    EXPECT_EQ(old.displaced, 1u);
    EXPECT_TRUE(old.displacedUpgraded);

    // A connection that starts its session leaves the share.
    gate.remove(2);
    EXPECT_TRUE(enter(gate, 5, false, later).admitted);
    EXPECT_EQ(gate.waiting(), 2);
}

TEST(ConnectionGate, FullSlotsDisplaceOnlyConnectionsWithoutASession)
{
    ConnectionGate gate(kRequestTime, 64);
    const Clock::time_point start = Clock::now();
    // Every slot holds a page with a session: nothing to displace.
    EXPECT_FALSE(enter(gate, 1, true, start).admitted);
    // A refused connection is never displaced; an admitted idle one is.
    EXPECT_TRUE(enter(gate, 2, false, start).admitted);
    const ConnectionGate::Admission admission = enter(gate, 3, true, start + ConnectionGate::kGrace);
    EXPECT_TRUE(admission.admitted);
    EXPECT_EQ(admission.displaced, 2u);
    EXPECT_FALSE(admission.displacedUpgraded);
}

// The time a connection waits for its server (a worker still starting, a busy service) is the service's:
// neither its request time nor its grace runs before its server begins to read it.
TEST(ConnectionGate, TimesRunFromWhenTheServerBeginsToRead)
{
    ConnectionGate gate(kRequestTime, 4);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(gate.admit(1, false, start).admitted);
    EXPECT_TRUE(gate.admit(2, false, start).admitted);
    EXPECT_EQ(gate.nextDeadline(), Clock::time_point::max());

    // Long past both times, the queued connections are neither out of time nor displaced.
    const Clock::time_point late = start + 10 * kRequestTime;
    std::vector<uint64_t> expired;
    gate.takeExpired(late, expired);
    EXPECT_TRUE(expired.empty());
    const ConnectionGate::Admission refused = gate.admit(3, false, late);
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.displaced, 0u);

    // Read now, the second has its whole request time; a later reading does not move it.
    gate.reading(2, late);
    gate.reading(2, late + kRequestTime);
    EXPECT_EQ(gate.nextDeadline(), late + kRequestTime);
    gate.takeExpired(late + kRequestTime - milliseconds(1), expired);
    EXPECT_TRUE(expired.empty());
    // Once idle past the grace it is the one displaced, not the older one still waiting for its server.
    const ConnectionGate::Admission admission = gate.admit(4, false, late + ConnectionGate::kGrace);
    EXPECT_TRUE(admission.admitted);
    EXPECT_EQ(admission.displaced, 2u);
}

}  // namespace
