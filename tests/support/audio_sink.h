// A file-backed ALSA device that records what the process plays, in real time.
// ALSA's null device takes samples as fast as they come; writing through a FIFO
// that a paced reader drains keeps the audio thread at the speed of a real card.
#pragma once
#include <string>
#include <vector>

#define SINK_SAMPLE_RATE 48000  // What the device opens at (stereo, 32-bit float)

// Writes an .asoundrc into folder and points $HOME at it, then starts the reader.
// Call before InitAudioDevice (or before starting a child that plays sound).
void StartAudioSink(const std::string &folder);

// Interleaved stereo samples recorded so far.
std::vector<float> RecordedAudio(void);

// Waits for the writer to close the device, then stops the reader.
void StopAudioSink(void);

// Root-mean-square level of the recording between two times in seconds (left channel).
float AudioLevel(const std::vector<float> &samples, float fromSeconds, float toSeconds);
