// What the server has done, for GET /metrics in Prometheus' text format.
#pragma once
#include <stdint.h>
#include <atomic>
#include <memory>
#include <string>
#include "export/picture_format.h"
#include "serve/render_cache.h"

#define LATENCY_BUCKETS 12

// One thread's counts: only that thread writes them, /metrics adds them up
struct alignas(64) MetricsSlot {
    std::atomic<uint64_t> byStatus[600];            // Requests answered, by status code
    std::atomic<uint64_t> latency[LATENCY_BUCKETS]; // Requests at or under each bucket's bound (not cumulative here)
    std::atomic<uint64_t> latencyCount;
    std::atomic<uint64_t> latencyMicros;            // Sum of the latencies
    std::atomic<uint64_t> pictures[PICTURE_FORMATS];        // Pictures sent (GET), by format
    std::atomic<uint64_t> pictureBytes[PICTURE_FORMATS];    // Their bytes
    std::atomic<uint64_t> connectionsMoved;         // To the loop on their client's core
};

struct ServeMetrics {
    std::unique_ptr<MetricsSlot[]> slots;           // SERVE_THREADS_MAX, by threadSlot
};

void InitServeMetrics(ServeMetrics &metrics);

// One request answered with status after seconds (from its last byte read to its response ready to send).
void RecordRequest(ServeMetrics &metrics, int status, double seconds);

// One picture of format (a PictureFormat) sent with its bytes.
void RecordPictureBytes(ServeMetrics &metrics, int format, size_t bytes);

// One connection handed to the loop on the core its client now runs on.
void RecordConnectionMoved(ServeMetrics &metrics);

// The metrics page: requests by status, the latency histogram, pictures and bytes by format, the
// cache's hits, misses and size, connections moved between cores.
std::string FormatMetrics(const ServeMetrics &metrics, const RenderCache &cache);
