#include "tests/support/audio_sink.h"
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <poll.h>
#include <signal.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

static std::thread reader;
static std::mutex recordingLock;
static std::vector<float> recording;
static std::atomic<bool> stopRequested(false);

static void ReadPaced(int fd)
{
    const double bytesPerSecond = SINK_SAMPLE_RATE*2.0*sizeof(float);
    auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    std::vector<char> pending;
    char buffer[4096];
    for (;;) {
        struct pollfd waiter = { fd, POLLIN, 0 };
        poll(&waiter, 1, 20);
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got == 0) {
            // No writer: either it has not opened the device yet or it has closed it
            if ((total > 0) || stopRequested) break;
            continue;
        }
        if (got < 0) {
            if (stopRequested) break;
            continue;
        }
        if (total == 0) start = std::chrono::steady_clock::now();
        total += (size_t)got;
        pending.insert(pending.end(), buffer, buffer + got);
        size_t whole = pending.size() - pending.size()%sizeof(float);
        {
            std::lock_guard<std::mutex> guard(recordingLock);
            const float *samples = (const float *)pending.data();
            recording.insert(recording.end(), samples, samples + whole/sizeof(float));
        }
        pending.erase(pending.begin(), pending.begin() + whole);
        std::this_thread::sleep_until(start + std::chrono::microseconds((long long)(total*1e6/bytesPerSecond)));
    }
    close(fd);
}

void StartAudioSink(const std::string &folder)
{
    std::string fifo = folder + "/audio.fifo";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) { perror("mkfifo"); abort(); }
    FILE *config = fopen((folder + "/.asoundrc").c_str(), "w");
    fprintf(config, "pcm.!default { type file; slave.pcm \"null\"; file \"%s\"; format \"raw\" }\n", fifo.c_str());
    fclose(config);
    setenv("HOME", folder.c_str(), 1);
    recording.clear();
    stopRequested = false;
    // A reader that has stopped must not kill a late writer
    signal(SIGPIPE, SIG_IGN);
    // Opened here, before the device can be: a writer that finds no reader fails.
    // Non-blocking, so that a process that never opens its device does not hang the reader
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) { perror("open fifo"); abort(); }
    reader = std::thread(ReadPaced, fd);
    // A test that stops early must not leave the reader running at exit
    static bool stopAtExit = false;
    if (!stopAtExit) atexit(StopAudioSink);
    stopAtExit = true;
}

std::vector<float> RecordedAudio(void)
{
    std::lock_guard<std::mutex> guard(recordingLock);
    return recording;
}

void StopAudioSink(void)
{
    stopRequested = true;
    if (reader.joinable()) reader.join();
}

float AudioLevel(const std::vector<float> &samples, float fromSeconds, float toSeconds)
{
    size_t first = 2*(size_t)(fromSeconds*SINK_SAMPLE_RATE);
    size_t last = 2*(size_t)(toSeconds*SINK_SAMPLE_RATE);
    if (last > samples.size()) last = samples.size();
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = first; i < last; i += 2) { sum += (double)samples[i]*samples[i]; count++; }
    return (count > 0)? (float)sqrt(sum/(double)count) : 0.0f;
}
