// The server's cache of encoded avatars (every format), bounded in bytes: the least recently
// used pictures go first. Shared by every server thread.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#define CACHE_SHARDS 16     // Locks that threads share; a key always lands in the same one

struct CacheEntry {
    std::shared_ptr<const std::string> picture;
    std::list<uint64_t>::iterator place;
};

struct CacheShard {
    std::mutex lock;
    std::list<uint64_t> order;      // Most recently used first
    std::unordered_map<uint64_t, CacheEntry> entries;
    size_t bytes;
};

struct RenderCache {
    size_t limitBytes;              // 0: nothing is kept
    std::unique_ptr<CacheShard[]> shards;
    std::atomic<size_t> bytes;
    std::atomic<uint64_t> hits;
    std::atomic<uint64_t> misses;
};

void InitRenderCache(RenderCache &cache, size_t limitBytes);

// The key of an avatar's picture: its combination, format and size in pixels.
uint64_t RenderCacheKey(uint64_t combination, int format, int size);

// The picture stored under key (counted as a hit), or null (a miss).
std::shared_ptr<const std::string> FindCached(RenderCache &cache, uint64_t key);

// Keeps picture under key, dropping the least recently used pictures past the limit.
void StoreCached(RenderCache &cache, uint64_t key, std::shared_ptr<const std::string> picture);
