#include "base/GAtom.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <random>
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

    State() : buckets(kInitialBucketCount, nullptr), seed(randomSeed()) {}
    ~State();

    static uint64_t randomSeed();
    // The bucket of a text: a hash keyed by the table's seed, so that names chosen to share atomHash (or
    // any one hash) still spread over the buckets.
    uint64_t spread(const wchar_t* text) const;
    // The sealed entries: never changed once sealed is set, so read without the lock.
    const GAtomEntry* findSealed(const wchar_t* text, uint32_t hash, uint64_t where) const;
    const GAtomEntry* findLocked(const wchar_t* text, uint32_t hash, uint64_t where) const;
    // The look-up of GAtomTable::find, the lock taken only when unsealed entries may hold the text.
    const GAtomEntry* find(const wchar_t* text, uint32_t hash, uint64_t where) const;
    const wchar_t* storeText(const wchar_t* text, int32_t length);
    bool isPooledLocked(const GAtomEntry* entry) const;
    void grow();

    // Writers take it exclusively; look-ups, the common case once a world's names are known, share it.
    mutable std::shared_mutex lock;
    std::vector<GAtomEntry*> buckets;
    std::vector<GAtomEntry*> sealedBuckets;
    std::atomic<bool> sealed{false};
    // Entries in buckets, read without the lock so that a sealed table with none skips it.
    std::atomic<size_t> liveCount{0};
    size_t count = 0;
    size_t textUnits = 0;
    size_t entryLimit = kDefaultEntryLimit;
    size_t textUnitLimit = kDefaultTextUnitLimit;
    PoolBlock* pool = nullptr;  // current block; older ones chained through previous
    const uint64_t seed;
};

uint64_t GAtomTable::State::randomSeed()
{
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
}

uint64_t GAtomTable::State::spread(const wchar_t* text) const
{
    uint64_t h = seed;
    for (; *text != 0; ++text) {
        h ^= static_cast<uint32_t>(*text);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

GAtomTable::State::~State()
{
    for (const std::vector<GAtomEntry*>* part : {&buckets, &sealedBuckets}) {
        for (GAtomEntry* head : *part) {
            for (GAtomEntry* e = head; e != nullptr;) {
                GAtomEntry* next = e->next;
                if (!isPooledLocked(e))
                    delete[] e->text;
                delete e;
                e = next;
            }
        }
    }
    while (pool != nullptr) {
        PoolBlock* previous = pool->previous;
        delete pool;
        pool = previous;
    }
}

const GAtomEntry* GAtomTable::State::findSealed(const wchar_t* text, uint32_t hash, uint64_t where) const
{
    if (!sealed.load(std::memory_order_acquire))
        return nullptr;
    for (const GAtomEntry* e = sealedBuckets[where % sealedBuckets.size()]; e != nullptr; e = e->next) {
        if (e->hash == hash && std::wcscmp(e->text, text) == 0)
            return e;
    }
    return nullptr;
}

const GAtomEntry* GAtomTable::State::findLocked(const wchar_t* text, uint32_t hash, uint64_t where) const
{
    // Under the lock the seal cannot happen meanwhile: a reader that missed it looks at both parts here.
    if (const GAtomEntry* found = findSealed(text, hash, where))
        return found;
    for (const GAtomEntry* e = buckets[where % buckets.size()]; e != nullptr; e = e->next) {
        if (e->hash == hash && std::wcscmp(e->text, text) == 0)
            return e;
    }
    return nullptr;
}

const GAtomEntry* GAtomTable::State::find(const wchar_t* text, uint32_t hash, uint64_t where) const
{
    if (const GAtomEntry* found = findSealed(text, hash, where))
        return found;
    if (sealed.load(std::memory_order_acquire) && liveCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::shared_lock<std::shared_mutex> reading(lock);
    return findLocked(text, hash, where);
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
    // storeText pools by length alone; a search of the blocks would make freeing a table quadratic.
    return static_cast<int64_t>(wideLength(entry->text)) + 1 < kPoolUnits;
}

void GAtomTable::State::grow()
{
    // Entries stay where they are; only the chains are rebuilt.
    std::vector<GAtomEntry*> larger(buckets.size() * 2 + 1, nullptr);
    for (GAtomEntry* head : buckets) {
        for (GAtomEntry* e = head; e != nullptr;) {
            GAtomEntry* next = e->next;
            GAtomEntry*& slot = larger[spread(e->text) % larger.size()];
            e->next = slot;
            slot = e;
            e = next;
        }
    }
    buckets.swap(larger);
}

GAtomTable::~GAtomTable()
{
    State* table = state_.load();
    if (table != nullptr && budget_)
        budget_->giveBack(table->count, table->textUnits);
    delete table;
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
    State& table = state();
    const uint32_t hash = atomHash(text);
    const uint64_t where = table.spread(text);
    if (const GAtomEntry* found = table.find(text, hash, where))
        return found;
    std::unique_lock<std::shared_mutex> writing(table.lock);
    if (const GAtomEntry* found = table.findLocked(text, hash, where))
        return found;
    const int32_t length = wideLength(text);
    const size_t units = static_cast<size_t>(length) + 1;
    if (budget_) {
        if (!budget_->take(units, bounded))
            return nullptr;
    } else if (bounded && (table.count >= table.entryLimit || table.textUnits + units > table.textUnitLimit)) {
        return nullptr;
    }
    const wchar_t* stored = table.storeText(text, length);
    GAtomEntry*& head = table.buckets[where % table.buckets.size()];
    head = new GAtomEntry{stored, hash, head};
    const GAtomEntry* made = head;
    ++table.count;
    table.textUnits += units;
    table.liveCount.fetch_add(1, std::memory_order_release);
    if (table.liveCount.load(std::memory_order_relaxed) > 2 * table.buckets.size())
        table.grow();
    return made;
}

const GAtomEntry* GAtomTable::find(const wchar_t* text) const
{
    if (text == nullptr)
        text = L"";
    const State& table = state();
    return table.find(text, atomHash(text), table.spread(text));
}

void GAtomTable::setLimits(size_t entries, size_t textUnits)
{
    State& table = state();
    std::unique_lock<std::shared_mutex> writing(table.lock);
    table.entryLimit = entries;
    table.textUnitLimit = textUnits;
}

void GAtomTable::seal()
{
    State& table = state();
    std::unique_lock<std::shared_mutex> writing(table.lock);
    if (table.sealed.load(std::memory_order_relaxed))
        return;
    table.sealedBuckets.swap(table.buckets);
    table.buckets.assign(61, nullptr);
    table.liveCount.store(0, std::memory_order_relaxed);
    table.sealed.store(true, std::memory_order_release);
}

bool GAtomTable::isSealed() const
{
    return state().sealed.load(std::memory_order_acquire);
}

void GAtomBudget::setLimits(size_t entries, size_t textUnits)
{
    entryLimit_.store(entries, std::memory_order_relaxed);
    unitLimit_.store(textUnits, std::memory_order_relaxed);
}

// Charged first and taken back past a limit, so tables of one session need no common lock.
bool GAtomBudget::take(size_t units, bool bounded)
{
    const size_t entries = entries_.fetch_add(1, std::memory_order_relaxed) + 1;
    const size_t total = units_.fetch_add(units, std::memory_order_relaxed) + units;
    if (bounded && (entries > entryLimit_.load(std::memory_order_relaxed) ||
                    total > unitLimit_.load(std::memory_order_relaxed))) {
        giveBack(1, units);
        return false;
    }
    return true;
}

void GAtomBudget::giveBack(size_t entries, size_t units)
{
    entries_.fetch_sub(entries, std::memory_order_relaxed);
    units_.fetch_sub(units, std::memory_order_relaxed);
}

size_t GAtomBudget::entryCount() const
{
    return entries_.load(std::memory_order_relaxed);
}

size_t GAtomBudget::textUnitCount() const
{
    return units_.load(std::memory_order_relaxed);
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
