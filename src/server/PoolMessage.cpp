#include "server/PoolMessage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Header {
    uint32_t kind;
    uint32_t flags;
    uint64_t token;
    uint32_t slot;
    int64_t size;
    uint64_t question;
    uint8_t id[16];
};

}  // namespace

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool sendPoolMessage(int socket, const PoolMessage& message, int fd)
{
    if (message.bytes.size() > PoolMessage::kMaxBytes)
        return false;
    Header header{static_cast<uint32_t>(message.kind), message.flags, message.token, message.slot, message.size, message.question, {}};
    std::memcpy(header.id, message.id.data(), sizeof(header.id));
    iovec parts[2] = {{&header, sizeof(header)},
                      {const_cast<uint8_t*>(message.bytes.data()), message.bytes.size()}};
    msghdr packet{};
    packet.msg_iov = parts;
    packet.msg_iovlen = message.bytes.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        packet.msg_control = control;
        packet.msg_controllen = sizeof(control);
        cmsghdr* rights = CMSG_FIRSTHDR(&packet);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    }
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(socket, &packet, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof(header) + message.bytes.size());
}

int receivePoolMessage(int socket, PoolMessage& message)
{
    Header header{};
    message.bytes.resize(PoolMessage::kMaxBytes);
    iovec parts[2] = {{&header, sizeof(header)}, {message.bytes.data(), message.bytes.size()}};
    msghdr packet{};
    packet.msg_iov = parts;
    packet.msg_iovlen = 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    packet.msg_control = control;
    packet.msg_controllen = sizeof(control);
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &packet, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        message.bytes.clear();
        return received == 0 ? 0 : -1;
    }
    message.fd.reset();
    for (cmsghdr* part = CMSG_FIRSTHDR(&packet); part != nullptr; part = CMSG_NXTHDR(&packet, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS && part->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(part), sizeof(int));
            message.fd.reset(fd);
        }
    }
    if (static_cast<size_t>(received) < sizeof(header) || (packet.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        message.bytes.clear();
        errno = EPROTO;
        return -1;
    }
    message.kind = static_cast<PoolMessage::Kind>(header.kind);
    message.flags = header.flags;
    message.token = header.token;
    message.slot = header.slot;
    message.size = header.size;
    message.question = header.question;
    std::memcpy(message.id.data(), header.id, sizeof(header.id));
    message.bytes.resize(static_cast<size_t>(received) - sizeof(header));
    return 1;
}
