// Which server thread is running: each keeps its own counters (metrics, cache
// hits), summed when read, so threads never write to the same cache line.
#pragma once

#define SERVE_THREADS_MAX 256   // As many as --threads allows

// Set once by each server thread (0 for the main thread and tests)
inline thread_local int threadSlot = 0;
