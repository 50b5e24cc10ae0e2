#include "tests/support/fifo_watch.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

void StartFifoWatch(FifoWatch &watch, const std::string &path)
{
    watch.path = path;
    if (mkfifo(path.c_str(), 0644) != 0) abort();
    watch.thread = std::thread([&watch]() {
        while (!watch.stop) {
            // Opening the writing end without blocking succeeds only while a reader has it open
            int fd = open(watch.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                watch.readers++;
                // Closed at once: the reader sees the end of the file and goes on
                close(fd);
                // The same reader is not counted twice while it notices
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

int StopFifoWatch(FifoWatch &watch)
{
    watch.stop = true;
    if (watch.thread.joinable()) watch.thread.join();
    return watch.readers;
}
