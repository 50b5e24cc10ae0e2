/*
 * Keeps request, latency, picture and connection counters in one cache-line-aligned slot per
 * thread, indexed by threadSlot. Only the owning thread writes its slot, through relaxed load and
 * store. FormatMetrics adds up all SERVE_THREADS_MAX slots for the metrics page. InitServeMetrics
 * must run before any Record call, because those calls index the slots it allocates. Reads happen
 * while other threads write, so the totals are relaxed loads and need not match one single
 * instant.
 */
#include "serve/serve_metrics.h"
#include <stdarg.h>
#include <stdio.h>
#include "serve/thread_slot.h"

// Upper bounds in seconds: from a cached picture to a large one on a busy machine
static const double LATENCY_BOUNDS[LATENCY_BUCKETS] = { 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1.0 };

void InitServeMetrics(ServeMetrics &metrics)
{
    // Atomics made by new[] are not zeroed under every C++ standard, so each counter of every slot
    // is set to zero explicitly.
    metrics.slots.reset(new MetricsSlot[SERVE_THREADS_MAX]);
    for (int i = 0; i < SERVE_THREADS_MAX; i++) {
        MetricsSlot &slot = metrics.slots[i];
        for (std::atomic<uint64_t> &count : slot.byStatus) count = 0;
        for (std::atomic<uint64_t> &count : slot.latency) count = 0;
        slot.latencyCount = 0;
        slot.latencyMicros = 0;
        for (std::atomic<uint64_t> &count : slot.pictures) count = 0;
        for (std::atomic<uint64_t> &count : slot.pictureBytes) count = 0;
        slot.connectionsMoved = 0;
    }
}

// Only the owning thread writes a slot: a plain load and store, no locked instruction
static void Add(std::atomic<uint64_t> &count, uint64_t amount)
{
    // This is a load and a store rather than one atomic add, which is correct only while a single
    // thread writes the slot. Two writers could lose counts.
    count.store(count.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

void RecordPictureBytes(ServeMetrics &metrics, int format, size_t bytes)
{
    // A format outside the PictureFormat range is dropped without being counted.
    if ((format < 0) || (format >= PICTURE_FORMATS)) return;
    MetricsSlot &slot = metrics.slots[threadSlot];
    Add(slot.pictures[format], 1);
    Add(slot.pictureBytes[format], bytes);
}

void RecordConnectionMoved(ServeMetrics &metrics)
{
    Add(metrics.slots[threadSlot].connectionsMoved, 1);
}

void RecordRequest(ServeMetrics &metrics, int status, double seconds)
{
    MetricsSlot &slot = metrics.slots[threadSlot];
    // byStatus has 600 entries, so 599 is the highest index. A status outside 100 to 599 still
    // counts toward latency but not by status.
    if ((status >= 100) && (status < 600)) Add(slot.byStatus[status], 1);
    // Each request goes to the first bucket whose bound holds it. For example, 0.003 s is over
    // 0.0025 and lands in the 0.005 bucket. A request over 1 s lands in no bucket and shows only
    // in the +Inf line, which uses latencyCount.
    for (int i = 0; i < LATENCY_BUCKETS; i++) {
        if (seconds <= LATENCY_BOUNDS[i]) {
            Add(slot.latency[i], 1);
            break;
        }
    }
    Add(slot.latencyCount, 1);
    // Microseconds are truncated toward zero, so 0.5 s adds 500000.
    Add(slot.latencyMicros, (uint64_t)(seconds*1e6));
}

// A counter summed over every thread's slot
static uint64_t Sum(const ServeMetrics &metrics, const std::atomic<uint64_t> MetricsSlot::*field)
{
    uint64_t total = 0;
    for (int i = 0; i < SERVE_THREADS_MAX; i++) total += (metrics.slots[i].*field).load(std::memory_order_relaxed);
    return total;
}

template <size_t N>
static uint64_t SumAt(const ServeMetrics &metrics, std::atomic<uint64_t> (MetricsSlot::*field)[N], int at)
{
    uint64_t total = 0;
    for (int i = 0; i < SERVE_THREADS_MAX; i++) total += (metrics.slots[i].*field)[at].load(std::memory_order_relaxed);
    return total;
}

static void Append(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void Append(std::string &text, const char *format, ...)
{
    char line[256] = "";
    va_list args;
    va_start(args, format);
    // A line longer than 255 characters is cut off by vsnprintf rather than overflowing.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    text += line;
}

std::string FormatMetrics(const ServeMetrics &metrics, const RenderCache &cache)
{
    std::string text;
    text += "# HELP vormik_http_requests_total Requests answered, by status code.\n";
    text += "# TYPE vormik_http_requests_total counter\n";
    // Status codes with a zero count are left out of the page.
    for (int status = 100; status < 600; status++) {
        uint64_t count = SumAt(metrics, &MetricsSlot::byStatus, status);
        if (count > 0) Append(text, "vormik_http_requests_total{code=\"%d\"} %llu\n", status, (unsigned long long)count);
    }
    text += "# HELP vormik_http_request_duration_seconds Time from a request's last byte to its response ready to send.\n";
    text += "# TYPE vormik_http_request_duration_seconds histogram\n";
    // Slots hold per-bucket counts, but histogram buckets must be cumulative, so below carries the
    // running total. For example, per-bucket counts 3, 0, 2 print as 3, 3, 5.
    uint64_t below = 0;
    for (int i = 0; i < LATENCY_BUCKETS; i++) {
        below += SumAt(metrics, &MetricsSlot::latency, i);
        Append(text, "vormik_http_request_duration_seconds_bucket{le=\"%g\"} %llu\n", LATENCY_BOUNDS[i], (unsigned long long)below);
    }
    // +Inf is the total count, so requests over the largest bound are included.
    Append(text, "vormik_http_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n", (unsigned long long)Sum(metrics, &MetricsSlot::latencyCount));
    // The sum is kept in whole microseconds and is printed back in seconds.
    Append(text, "vormik_http_request_duration_seconds_sum %.6f\n", (double)Sum(metrics, &MetricsSlot::latencyMicros)/1e6);
    Append(text, "vormik_http_request_duration_seconds_count %llu\n", (unsigned long long)Sum(metrics, &MetricsSlot::latencyCount));
    text += "# HELP vormik_pictures_total Avatar pictures sent, by format.\n# TYPE vormik_pictures_total counter\n";
    // The server sends no RGBA PNG
    for (int format = 0; format < PICTURE_FORMATS; format++) {
        if (format == PICTURE_PNG_RGBA) continue;
        Append(text, "vormik_pictures_total{format=\"%s\"} %llu\n", PictureFormatName((PictureFormat)format), (unsigned long long)SumAt(metrics, &MetricsSlot::pictures, format));
    }
    text += "# HELP vormik_picture_bytes_total Bytes of avatar pictures sent, by format.\n# TYPE vormik_picture_bytes_total counter\n";
    for (int format = 0; format < PICTURE_FORMATS; format++) {
        if (format == PICTURE_PNG_RGBA) continue;
        Append(text, "vormik_picture_bytes_total{format=\"%s\"} %llu\n", PictureFormatName((PictureFormat)format), (unsigned long long)SumAt(metrics, &MetricsSlot::pictureBytes, format));
    }
    text += "# HELP vormik_cache_hits_total Pictures served from the render cache.\n# TYPE vormik_cache_hits_total counter\n";
    Append(text, "vormik_cache_hits_total %llu\n", (unsigned long long)CacheHits(cache));
    text += "# HELP vormik_cache_misses_total Pictures rendered because the cache did not hold them.\n# TYPE vormik_cache_misses_total counter\n";
    Append(text, "vormik_cache_misses_total %llu\n", (unsigned long long)CacheMisses(cache));
    text += "# HELP vormik_connections_moved_total Connections handed to the thread on the core their client's packets arrive on.\n"
            "# TYPE vormik_connections_moved_total counter\n";
    Append(text, "vormik_connections_moved_total %llu\n", (unsigned long long)Sum(metrics, &MetricsSlot::connectionsMoved));
    text += "# HELP vormik_cache_bytes Bytes of answers (headers and pictures) the render cache holds.\n# TYPE vormik_cache_bytes gauge\n";
    // bytes is atomic because the cache changes it while this page is built.
    Append(text, "vormik_cache_bytes %llu\n", (unsigned long long)cache.bytes.load());
    text += "# HELP vormik_cache_limit_bytes Most bytes the render cache may hold.\n# TYPE vormik_cache_limit_bytes gauge\n";
    Append(text, "vormik_cache_limit_bytes %llu\n", (unsigned long long)cache.limitBytes);
    return text;
}
