#pragma once

// What one connection still has to send. Any thread enqueues without waiting on the network; the
// connection's writer alone sends. Control frames (pong, close) go first; everything else goes in arrival
// order. Answers, "LOADURL:", the session replies and kept console lines (a load's outcome) are never
// dropped; a frame replaces one not yet sent; other console lines are bounded: past the bound the oldest
// unsent one goes, and the next console line sent is preceded by "TEXT:WARNING;N lines dropped".
// The queue's lock is the last lock anything takes: nothing is called under it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


class OutboundQueue {
public:
    // One WebSocket frame: header flags (final bit and opcode) and payload: bytes, or an image frame held
    // whole (frame, bytes then empty).
    struct Item {
        int flags = 0;
        std::string bytes;
        std::shared_ptr<const std::vector<uint8_t>> frame;

        const void* data() const { return frame ? static_cast<const void*>(frame->data()) : bytes.data(); }
        size_t size() const { return frame ? frame->size() : bytes.size(); }
    };

    explicit OutboundQueue(size_t consoleLines) : consoleLines_(consoleLines > 0 ? consoleLines : 1) {}

    void pushMessage(std::string bytes);
    void pushFrame(const void* data, size_t size);
    // The frame replaces one not yet sent; the queue takes it as it is, without copying it.
    void pushFrame(std::shared_ptr<const std::vector<uint8_t>> frame);
    void pushConsole(std::string line, bool kept = false);
    // A close frame with its code; nothing queued after it is sent.
    void pushClose(uint16_t code);
    void pushControl(int flags, std::string payload);

    // The writer's next frame, waiting for one. False once the queue is closed and nothing is left to send.
    bool next(Item& item);
    // Ends the queue: the writer still sends what is queued when flush, else it is dropped. Later pushes
    // are dropped.
    void close(bool flush);
    // Waits until the writer has taken everything, or the time is up; true when nothing is left.
    bool waitUntilTaken(std::chrono::milliseconds timeout);
    // Everything queued, in the order the writer would send it (a connection without a writer).
    std::vector<Item> takeAll();

private:
    // Applies change under the lock unless the queue is closed, then wakes the writer.
    template <class Change>
    void push(Change change);
    bool takeLocked(Item& item);
    void clearLocked();

    enum class Kind { Message, Console, KeptConsole, Frame };
    struct Entry {
        Kind kind;
        std::string bytes;
        std::shared_ptr<const std::vector<uint8_t>> frame;
    };

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable taken_;
    std::deque<Item> control_;
    std::deque<Entry> entries_;
    size_t consoleLines_;
    size_t consoleCount_ = 0;
    size_t dropped_ = 0;
    bool closed_ = false;
};
