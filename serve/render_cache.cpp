#include "serve/render_cache.h"

void InitRenderCache(RenderCache &cache, size_t limitBytes)
{
    cache.limitBytes = limitBytes;
    cache.shards.reset(new CacheShard[CACHE_SHARDS]);
    for (int i = 0; i < CACHE_SHARDS; i++) cache.shards[i].bytes = 0;
    cache.bytes = 0;
    cache.hits = 0;
    cache.misses = 0;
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

std::shared_ptr<const std::string> FindCached(RenderCache &cache, uint64_t key)
{
    if (cache.limitBytes == 0) {
        cache.misses++;
        return nullptr;
    }
    CacheShard &shard = ShardOf(cache, key);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto found = shard.entries.find(key);
    if (found == shard.entries.end()) {
        cache.misses++;
        return nullptr;
    }
    shard.order.splice(shard.order.begin(), shard.order, found->second.place);
    cache.hits++;
    return found->second.picture;
}

void StoreCached(RenderCache &cache, uint64_t key, std::shared_ptr<const std::string> picture)
{
    size_t shardLimit = cache.limitBytes/CACHE_SHARDS;
    if ((picture == nullptr) || (picture->size() > shardLimit)) return;
    CacheShard &shard = ShardOf(cache, key);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.entries.count(key) > 0) return;
    shard.order.push_front(key);
    shard.bytes += picture->size();
    cache.bytes += picture->size();
    shard.entries[key] = CacheEntry{ picture, shard.order.begin() };
    while (shard.bytes > shardLimit) {
        uint64_t oldest = shard.order.back();
        size_t size = shard.entries[oldest].picture->size();
        shard.entries.erase(oldest);
        shard.order.pop_back();
        shard.bytes -= size;
        cache.bytes -= size;
    }
}
