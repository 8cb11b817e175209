#include "base/GAtom.h"

#include <cwchar>
#include <cwctype>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/GString.h"

namespace {

// Keeps the process-wide table alive past every static destructor; it is constant-initialised, so static
// initialisers of other files may intern before this file's initialisers have run.
union GlobalAtomTable {
    constexpr GlobalAtomTable() : table() {}
    ~GlobalAtomTable() {}
    GAtomTable table;
};

constinit GlobalAtomTable g_atoms;

}  // namespace

GAtomTable& globalAtomTable()
{
    return g_atoms.table;
}

uint32_t atomHash(const wchar_t* text)
{
    uint32_t hash = 0;
    uint32_t shift = 0;
    if (text == nullptr) {
        return 0;
    }
    for (; *text != 0; ++text) {
        hash ^= static_cast<uint32_t>(*text) << shift;
        shift += 5;
        if (shift > 24) {
            shift -= 24;
        }
    }
    return hash;
}

const GAtomEntry* atomIntern(const wchar_t* text)
{
    return globalAtomTable().intern(text);
}

const GAtomEntry* atomFind(const wchar_t* text)
{
    return globalAtomTable().find(text);
}

// A text the world's table holds stays the world's, also once the program interns the same text later.
const GAtomEntry* atomInternName(GAtomTable* names, const wchar_t* text)
{
    if (names == nullptr)
        return globalAtomTable().tryIntern(text);
    if (const GAtomEntry* found = names->find(text))
        return found;
    if (const GAtomEntry* found = globalAtomTable().find(text))
        return found;
    return names->tryIntern(text);
}

const GAtomEntry* atomFindName(const GAtomTable* names, const wchar_t* text)
{
    if (const GAtomEntry* found = names != nullptr ? names->find(text) : nullptr)
        return found;
    return globalAtomTable().find(text);
}

struct GAtomTable::State {
    struct PoolBlock {
        wchar_t units[kPoolUnits];
        wchar_t* freeUnit;
        int32_t freeCount;
        PoolBlock* previous;
    };

    State() : buckets(kInitialBucketCount, nullptr) {}
    ~State();

    const GAtomEntry* findLocked(const wchar_t* text, uint32_t hash) const;
    const wchar_t* storeText(const wchar_t* text, int32_t length);
    bool isPooledLocked(const GAtomEntry* entry) const;
    void grow();

    // Writers take it exclusively; look-ups, the common case once a world's names are known, share it.
    mutable std::shared_mutex lock;
    std::vector<GAtomEntry*> buckets;
    size_t count = 0;
    size_t textUnits = 0;
    size_t entryLimit = kDefaultEntryLimit;
    size_t textUnitLimit = kDefaultTextUnitLimit;
    PoolBlock* pool = nullptr;  // current block; older ones chained through previous
};

GAtomTable::State::~State()
{
    for (GAtomEntry* head : buckets) {
        for (GAtomEntry* e = head; e != nullptr;) {
            GAtomEntry* next = e->next;
            if (!isPooledLocked(e))
                delete[] e->text;
            delete e;
            e = next;
        }
    }
    while (pool != nullptr) {
        PoolBlock* previous = pool->previous;
        delete pool;
        pool = previous;
    }
}

const GAtomEntry* GAtomTable::State::findLocked(const wchar_t* text, uint32_t hash) const
{
    for (const GAtomEntry* e = buckets[hash % buckets.size()]; e != nullptr; e = e->next) {
        if (e->hash == hash && std::wcscmp(e->text, text) == 0)
            return e;
    }
    return nullptr;
}

const wchar_t* GAtomTable::State::storeText(const wchar_t* text, int32_t length)
{
    const int64_t need = static_cast<int64_t>(length) + 1;
    wchar_t* stored = nullptr;
    if (need < kPoolUnits) {
        if (pool == nullptr || pool->freeCount < need) {
            // The rest of the old block is given up: it is too small for this text and blocks are never revisited.
            auto* block = new PoolBlock;
            block->freeUnit = block->units;
            block->freeCount = kPoolUnits;
            block->previous = pool;
            pool = block;
        }
        stored = pool->freeUnit;
        pool->freeUnit += need;
        pool->freeCount -= static_cast<int32_t>(need);
    } else {
        stored = new wchar_t[static_cast<size_t>(need)];
    }
    if (length > 0)
        std::wmemcpy(stored, text, static_cast<size_t>(length));
    stored[length] = 0;
    return stored;
}

bool GAtomTable::State::isPooledLocked(const GAtomEntry* entry) const
{
    for (const PoolBlock* b = pool; b != nullptr; b = b->previous) {
        if (std::less_equal<const wchar_t*>()(b->units, entry->text) &&
            std::less<const wchar_t*>()(entry->text, b->units + kPoolUnits))
            return true;
    }
    return false;
}

void GAtomTable::State::grow()
{
    // Entries stay where they are; only the chains are rebuilt.
    std::vector<GAtomEntry*> larger(buckets.size() * 2 + 1, nullptr);
    for (GAtomEntry* head : buckets) {
        for (GAtomEntry* e = head; e != nullptr;) {
            GAtomEntry* next = e->next;
            GAtomEntry*& slot = larger[e->hash % larger.size()];
            e->next = slot;
            slot = e;
            e = next;
        }
    }
    buckets.swap(larger);
}

GAtomTable::~GAtomTable()
{
    delete state_.load();
}

GAtomTable::State& GAtomTable::state() const
{
    State* current = state_.load(std::memory_order_acquire);
    if (current != nullptr)
        return *current;
    auto* made = new State;
    if (state_.compare_exchange_strong(current, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *current;
}

const GAtomEntry* GAtomTable::intern(const wchar_t* text)
{
    return intern(text, false);
}

const GAtomEntry* GAtomTable::tryIntern(const wchar_t* text)
{
    return intern(text, true);
}

const GAtomEntry* GAtomTable::intern(const wchar_t* text, bool bounded)
{
    if (text == nullptr)
        text = L"";
    const uint32_t hash = atomHash(text);
    State& table = state();
    {
        std::shared_lock<std::shared_mutex> reading(table.lock);
        if (const GAtomEntry* found = table.findLocked(text, hash))
            return found;
    }
    std::unique_lock<std::shared_mutex> writing(table.lock);
    if (const GAtomEntry* found = table.findLocked(text, hash))
        return found;
    const int32_t length = wideLength(text);
    const size_t units = static_cast<size_t>(length) + 1;
    if (bounded && (table.count >= table.entryLimit || table.textUnits + units > table.textUnitLimit))
        return nullptr;
    const wchar_t* stored = table.storeText(text, length);
    GAtomEntry*& head = table.buckets[hash % table.buckets.size()];
    head = new GAtomEntry{stored, hash, head};
    const GAtomEntry* made = head;
    ++table.count;
    table.textUnits += units;
    if (table.count > 2 * table.buckets.size())
        table.grow();
    return made;
}

const GAtomEntry* GAtomTable::find(const wchar_t* text) const
{
    if (text == nullptr)
        text = L"";
    const uint32_t hash = atomHash(text);
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return table.findLocked(text, hash);
}

void GAtomTable::setLimits(size_t entries, size_t textUnits)
{
    State& table = state();
    std::unique_lock<std::shared_mutex> writing(table.lock);
    table.entryLimit = entries;
    table.textUnitLimit = textUnits;
}

size_t GAtomTable::entryCount() const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return table.count;
}

uint32_t GAtomTable::bucketCount() const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return static_cast<uint32_t>(table.buckets.size());
}

int32_t GAtomTable::poolFreeUnits() const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return table.pool != nullptr ? table.pool->freeCount : 0;
}

int32_t GAtomTable::poolBlockCount() const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    int32_t n = 0;
    for (const State::PoolBlock* b = table.pool; b != nullptr; b = b->previous)
        ++n;
    return n;
}

bool GAtomTable::isPooled(const GAtomEntry* entry) const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return table.isPooledLocked(entry);
}

const GAtomEntry* GAtomTable::bucketHead(uint32_t index) const
{
    State& table = state();
    std::shared_lock<std::shared_mutex> reading(table.lock);
    return table.buckets[index % table.buckets.size()];
}

GAtom::GAtom() : entry_(atomIntern(L"")) {}

bool GAtom::tryFromText(const wchar_t* text, GAtom& atom, GAtomTable* names)
{
    const GAtomEntry* entry = atomInternName(names, text);
    if (entry == nullptr)
        return false;
    atom = GAtom(entry);
    return true;
}

bool GAtom::equalsText(const wchar_t* text) const
{
    return wideEquals(entry_->text, text) != 0;
}

bool isIdentifierChar(wchar_t unit, bool vrml2)
{
    if (static_cast<uint32_t>(unit) <= 32) {
        return false;
    }
    if (vrml2) {
        switch (unit) {
        case L'"': case L'#': case L'\'': case L',': case L'.':
        case L'[': case L'\\': case L']': case L'{': case L'}':
            return false;
        default:
            return true;
        }
    }
    if (std::iswalnum(static_cast<wint_t>(unit)) || unit == L'_') {
        return true;
    }
    switch (unit) {
    // The period ends a name in version 1 files as well.
    case L'\'': case L'"': case L'\\': case L'{': case L'}': case L',':
    case L'[': case L']': case L'|': case L'(': case L')': case L'=': case L'.':
        return false;
    default:
        return !std::iswspace(static_cast<wint_t>(unit));
    }
}
