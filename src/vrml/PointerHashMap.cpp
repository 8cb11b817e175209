/*
 * Keeps entries in singly linked chains that hang off a bucket table made on the first insertion.
 * Lookups and insertions share find(), and set() calls grow() before it links a new entry. The map
 * owns its entries but not the keys or values they point to, so clear() and the destructor delete
 * entries alone.
 */
#include "vrml/PointerHashMap.h"

#include <limits>

PointerHashMap::PointerHashMap() = default;

PointerHashMap::~PointerHashMap()
{
    clear();
}

PointerHashMap::Entry* PointerHashMap::find(const void* key) const
{
    // Also covers the map without a table, where buckets_ is null and must not be indexed.
    if (count_ == 0)
        return nullptr;
    for (Entry* entry = buckets_[bucketOf(key, bucketCount_)]; entry != nullptr; entry = entry->next) {
        if (entry->key == key)
            return entry;
    }
    return nullptr;
}

void PointerHashMap::grow()
{
    // At 2^31 buckets another doubling would overflow uint32_t, so the table stays and the chains
    // just lengthen.
    if (bucketCount_ > std::numeric_limits<uint32_t>::max() / 2)
        return;
    const uint32_t bucketCount = bucketCount_ == 0 ? kInitialBucketCount : bucketCount_ * 2;
    // The only allocation comes before any relinking, so if it throws the map is unchanged.
    std::unique_ptr<Entry*[]> buckets(new Entry*[bucketCount]());
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Entry* entry = buckets_[i];
        while (entry != nullptr) {
            Entry* next = entry->next;
            Entry*& head = buckets[bucketOf(entry->key, bucketCount)];
            entry->next = head;
            head = entry;
            entry = next;
        }
    }
    buckets_ = std::move(buckets);
    bucketCount_ = bucketCount;
}

bool PointerHashMap::set(const void* key, void* value)
{
    if (Entry* entry = find(key)) {
        entry->value = value;
        return false;
    }
    // The first entry passes as 0 >= 0 and makes 16 buckets; the 17th passes as 16 >= 16 and
    // doubles them to 32.
    if (static_cast<uint32_t>(count_) >= bucketCount_)
        grow();
    Entry*& head = buckets_[bucketOf(key, bucketCount_)];
    head = new Entry{key, value, head};
    ++count_;
    return true;
}

bool PointerHashMap::lookup(const void* key, void*& value) const
{
    const Entry* entry = find(key);
    value = entry != nullptr ? entry->value : nullptr;
    return entry != nullptr;
}

bool PointerHashMap::contains(const void* key) const
{
    return find(key) != nullptr;
}

bool PointerHashMap::remove(const void* key)
{
    if (count_ == 0)
        return false;
    // Walking the links rather than the entries lets the head and a middle entry be unlinked the
    // same way.
    for (Entry** link = &buckets_[bucketOf(key, bucketCount_)]; *link != nullptr; link = &(*link)->next) {
        Entry* entry = *link;
        if (entry->key == key) {
            *link = entry->next;
            delete entry;
            --count_;
            return true;
        }
    }
    return false;
}

void PointerHashMap::clear()
{
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Entry* entry = buckets_[i];
        buckets_[i] = nullptr;
        while (entry != nullptr) {
            Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
    count_ = 0;
}

void PointerHashMap::copyInto(PointerHashMap& other) const
{
    if (&other == this)
        return;
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        // Keys already in other get this map's value; other's remaining keys stay.
        for (const Entry* entry = buckets_[i]; entry != nullptr; entry = entry->next)
            other.set(entry->key, entry->value);
    }
}

void PointerHashMap::appendEntries(std::vector<KeyValue>& list) const
{
    list.reserve(list.size() + static_cast<size_t>(count_));
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        for (const Entry* entry = buckets_[i]; entry != nullptr; entry = entry->next)
            list.push_back({entry->key, entry->value});
    }
}
