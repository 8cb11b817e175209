#include "server/ConnectionGate.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

ConnectionGate::ConnectionGate(std::chrono::milliseconds requestTimeout, int32_t maxConnections)
    : requestTimeout_(requestTimeout), share_(std::max(maxConnections / 2, 1))
{
}

void ConnectionGate::sendRequestTimeout(int fd)
{
    static constexpr char kResponse[] =
        "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n"
        "Connection: close\r\n\r\nRequest not complete in time\n";
    (void)::send(fd, kResponse, sizeof(kResponse) - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ConnectionGate::sendClose(int fd, uint16_t code, std::string_view reason)
{
    uint8_t frame[4 + 123];
    const size_t reasonSize = std::min<size_t>(reason.size(), 123);
    frame[0] = 0x88;
    frame[1] = static_cast<uint8_t>(2 + reasonSize);
    frame[2] = static_cast<uint8_t>(code >> 8);
    frame[3] = static_cast<uint8_t>(code & 0xFF);
    std::memcpy(frame + 4, reason.data(), reasonSize);
    (void)::send(fd, frame, 4 + reasonSize, MSG_DONTWAIT | MSG_NOSIGNAL);
}

ConnectionGate::Admission ConnectionGate::admit(uint64_t id, bool slotsFull, Clock::time_point now)
{
    Admission admission;
    if (slotsFull || admitted_ >= share_) {
        // The oldest idle one; a connection whose server has not begun to read it is not idle.
        const Clock::time_point idleSince = now - kGrace;
        const auto oldest = std::find_if(entries_.begin(), entries_.end(), [idleSince](const auto& entry) {
            return entry.second.admitted && entry.second.arrival <= idleSince;
        });
        if (oldest != entries_.end()) {
            admission.displaced = oldest->first;
            admission.displacedUpgraded = oldest->second.upgraded;
            remove(oldest->first);
        }
    }
    admission.admitted = admission.displaced != 0 || (!slotsFull && admitted_ < share_);
    entries_[id].admitted = admission.admitted;
    if (admission.admitted)
        ++admitted_;
    return admission;
}

void ConnectionGate::reading(uint64_t id, Clock::time_point now)
{
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.arrival != Clock::time_point::max())
        return;
    Entry& entry = found->second;
    entry.arrival = now;
    entry.deadline = now + (entry.admitted ? requestTimeout_ : std::min(requestTimeout_, kGrace));
}

void ConnectionGate::upgraded(uint64_t id)
{
    const auto found = entries_.find(id);
    if (found != entries_.end())
        found->second.upgraded = true;
}

void ConnectionGate::remove(uint64_t id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return;
    if (found->second.admitted)
        --admitted_;
    entries_.erase(found);
}

void ConnectionGate::takeExpired(Clock::time_point now, std::vector<uint64_t>& expired)
{
    for (auto at = entries_.begin(); at != entries_.end();) {
        const auto& [id, entry] = *at;
        if (entry.upgraded || now < entry.deadline) {
            ++at;
            continue;
        }
        expired.push_back(id);
        if (entry.admitted)
            --admitted_;
        at = entries_.erase(at);
    }
}

ConnectionGate::Clock::time_point ConnectionGate::nextDeadline() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, entry] : entries_) {
        if (!entry.upgraded)
            next = std::min(next, entry.deadline);
    }
    return next;
}
