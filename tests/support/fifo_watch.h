// A FIFO in a fixture that tells whether anything opened it for reading. A
// reader that opens it waits for a writer; the watch opens the other end at
// once, so a program that wrongly reads it is let go (and counted) instead of
// hanging the test.
#pragma once
#include <atomic>
#include <string>
#include <thread>

struct FifoWatch {
    std::string path;
    std::atomic<bool> stop{ false };
    std::atomic<int> readers{ 0 };     // Times a reader had it open
    std::thread thread;
};

// Makes the FIFO at path and starts watching it.
void StartFifoWatch(FifoWatch &watch, const std::string &path);

// Stops watching; gives how many times a reader opened the FIFO.
int StopFifoWatch(FifoWatch &watch);
