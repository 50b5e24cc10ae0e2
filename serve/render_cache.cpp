#include "serve/render_cache.h"
#include "serve/thread_slot.h"

void InitRenderCache(RenderCache &cache, size_t limitBytes)
{
    cache.limitBytes = limitBytes;
    cache.shards.reset(new CacheShard[CACHE_SHARDS]);
    for (int i = 0; i < CACHE_SHARDS; i++) cache.shards[i].bytes = 0;
    cache.tallies.reset(new CacheTally[SERVE_THREADS_MAX]);
    for (int i = 0; i < SERVE_THREADS_MAX; i++) {
        cache.tallies[i].hits = 0;
        cache.tallies[i].misses = 0;
    }
    cache.bytes = 0;
}

uint64_t RenderCacheKey(uint64_t combination, int format, int size)
{
    // Sizes below 2^20 pixels, a few formats: combinations keep 40 bits
    return (combination << 24) | ((uint64_t)(format & 0xf) << 20) | (uint64_t)(size & 0xfffff);
}

static CacheShard &ShardOf(RenderCache &cache, uint64_t key)
{
    // Keys are combination numbers, formats and sizes: mixed so that neighbours spread out
    uint64_t mixed = key*0x9e3779b97f4a7c15ull;
    return cache.shards[(mixed >> 32)%CACHE_SHARDS];
}

// Only the owning thread writes its tally: a plain load and store, no locked instruction
static void Count(std::atomic<uint64_t> &count)
{
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool FindCached(RenderCache &cache, uint64_t key, WholeAnswer &into)
{
    CacheTally &tally = cache.tallies[threadSlot];
    if (cache.limitBytes == 0) {
        Count(tally.misses);
        return false;
    }
    CacheShard &shard = ShardOf(cache, key);
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        auto found = shard.entries.find(key);
        if (found == shard.entries.end()) {
            Count(tally.misses);
            return false;
        }
        found->second.used = true;
        // A copy, not a shared reference: the entry may be dropped while the copy is sent
        into.bytes.assign(found->second.answer.bytes);
        into.headLength = found->second.answer.headLength;
    }
    Count(tally.hits);
    return true;
}

void StoreCached(RenderCache &cache, uint64_t key, const WholeAnswer &answer)
{
    size_t shardLimit = cache.limitBytes/CACHE_SHARDS;
    size_t size = answer.bytes.size();
    if (size > shardLimit) return;
    CacheShard &shard = ShardOf(cache, key);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.entries.count(key) > 0) return;
    shard.clock.push_back(key);
    shard.bytes += size;
    cache.bytes += size;
    shard.entries[key] = CacheEntry{ answer, false };
    // The hand: an answer used since it last came by gets another round
    while (shard.bytes > shardLimit) {
        uint64_t oldest = shard.clock.front();
        shard.clock.pop_front();
        CacheEntry &entry = shard.entries[oldest];
        if (entry.used && (oldest != key)) {
            entry.used = false;
            shard.clock.push_back(oldest);
            continue;
        }
        size_t dropped = entry.answer.bytes.size();
        shard.entries.erase(oldest);
        shard.bytes -= dropped;
        cache.bytes -= dropped;
    }
}

uint64_t CacheHits(const RenderCache &cache)
{
    uint64_t total = 0;
    for (int i = 0; i < SERVE_THREADS_MAX; i++) total += cache.tallies[i].hits.load(std::memory_order_relaxed);
    return total;
}

uint64_t CacheMisses(const RenderCache &cache)
{
    uint64_t total = 0;
    for (int i = 0; i < SERVE_THREADS_MAX; i++) total += cache.tallies[i].misses.load(std::memory_order_relaxed);
    return total;
}
