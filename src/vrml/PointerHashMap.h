#pragma once

// A chained hash map from a pointer-sized key to a pointer-sized value, used for name tables (keys are
// the text pointers of interned atoms, so equal names are the same key) and for visited-node sets. Keys
// are compared by identity. No lock of its own: users lock it or keep it to one thread.

#include <cstdint>
#include <vector>

class PointerHashMap {
public:
    static constexpr uint32_t kBucketCount = 251;

    struct KeyValue {
        const void* key;
        void* value;
    };

    PointerHashMap();
    ~PointerHashMap();
    PointerHashMap(const PointerHashMap&) = delete;
    PointerHashMap& operator=(const PointerHashMap&) = delete;

    // Replaces the value of a present key (false); otherwise appends a new entry to the key's chain (true).
    bool set(const void* key, void* value);
    // The value when present; otherwise false and value 0.
    bool lookup(const void* key, void*& value) const;
    bool contains(const void* key) const;
    // Whether the key was present.
    bool remove(const void* key);
    void clear();
    // Sets every entry of this map into other.
    void copyInto(PointerHashMap& other) const;
    // Appends every entry, bucket by bucket and along each chain.
    void appendEntries(std::vector<KeyValue>& list) const;

    static uint32_t bucketOf(const void* key)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) % kBucketCount;
    }

private:
    struct Entry {
        const void* key;
        void* value;
        Entry* next;
    };

    Entry* find(const void* key) const;

    Entry** buckets_;
};
