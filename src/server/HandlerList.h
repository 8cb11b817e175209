#pragma once

// The connections that own a session, in the order they were made; "SHARE_SESSION" finds a session here
// by its id. One lock guards the list and every hand-over of a session between connections.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <Poco/UUID.h>

class Q_QWTelvora;
struct ServiceSettings;
class WebSocketRequestHandler;

class HandlerList {
public:
    void add(WebSocketRequestHandler* handler);
    // Removes the first entry of the handler; nothing when it is not on the list.
    void remove(WebSocketRequestHandler* handler);
    // The session of the first handler with that id that still has one; null otherwise.
    std::shared_ptr<Q_QWTelvora> findSession(const Poco::UUID& id);
    // Shutdown: every connection, listed or not, sends close 1001 and its session stops; returns at once.
    void goingAway();
    // Waits until no handler is left or the time is up; true when none is left.
    bool waitUntilEmpty(std::chrono::milliseconds timeout);
    // A handler whose connection and session have ended and that only frees what they held, until it is
    // destroyed.
    void markFreeing(WebSocketRequestHandler* handler);
    // Waits until every handler left only frees memory (or none is left) or the time is up; true when so.
    bool waitUntilQuiet(std::chrono::milliseconds timeout);

    // The connections made and not yet ended, listed or not.
    int32_t connections();

    // The list lock, for a handler that changes its session or id.
    std::mutex& lock() { return lock_; }

    // The bytes of announced messages that all connections buffer at once, held against the budget of
    // settings: takes bytes, or nothing and false when they do not fit (ServiceSettings::messageFits).
    bool takeMessageBytes(int64_t bytes, const ServiceSettings& settings);
    void giveMessageBytes(int64_t bytes) { messageBytes_.fetch_sub(bytes); }
    int64_t messageBytes() const { return messageBytes_.load(); }

private:
    std::mutex lock_;
    std::condition_variable emptied_;
    std::vector<WebSocketRequestHandler*> handlers_;
    // Handlers made and not yet destroyed, listed or not.
    friend class WebSocketRequestHandler;
    std::vector<WebSocketRequestHandler*> alive_;
    // Of the alive handlers, those that only free memory.
    std::vector<WebSocketRequestHandler*> freeing_;
    std::atomic<int64_t> messageBytes_{0};
};
