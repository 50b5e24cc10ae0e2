// The server's cache of whole answers to avatar requests (every format), bounded in
// bytes: answers not used since the clock hand last passed them go first (the
// second-chance clock: nearly least recently used, and a hit moves nothing).
// Shared by every server thread.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#define CACHE_SHARDS 16     // Locks that threads share; a key always lands in the same one

// An answer as it goes on the wire after its status line and Date: the headers
// (Content-Length included), the blank line, then the body
struct WholeAnswer {
    std::string bytes;
    size_t headLength;              // Up to and with the blank line: what HEAD sends
};

struct CacheEntry {
    WholeAnswer answer;
    bool used;                      // Hit since the hand last passed
};

struct alignas(64) CacheShard {
    std::mutex lock;
    std::deque<uint64_t> clock;     // Keys in the order the hand passes them
    std::unordered_map<uint64_t, CacheEntry> entries;
    size_t bytes;
};

// One thread's hits and misses (see thread_slot.h)
struct alignas(64) CacheTally {
    std::atomic<uint64_t> hits;
    std::atomic<uint64_t> misses;
};

struct RenderCache {
    size_t limitBytes;              // 0: nothing is kept
    std::unique_ptr<CacheShard[]> shards;
    std::unique_ptr<CacheTally[]> tallies;
    std::atomic<size_t> bytes;
};

void InitRenderCache(RenderCache &cache, size_t limitBytes);

// The key of an avatar's picture: its combination, format and size in pixels.
uint64_t RenderCacheKey(uint64_t combination, int format, int size);

// Copies the answer stored under key into into (whose room is kept from call to
// call: no allocation once it is large enough) and counts a hit; false is a miss.
bool FindCached(RenderCache &cache, uint64_t key, WholeAnswer &into);

// Keeps answer under key, dropping answers not used lately past the limit.
void StoreCached(RenderCache &cache, uint64_t key, const WholeAnswer &answer);

// Hits and misses of every thread so far.
uint64_t CacheHits(const RenderCache &cache);
uint64_t CacheMisses(const RenderCache &cache);
