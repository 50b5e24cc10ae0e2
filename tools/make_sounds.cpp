// Synthesises the tool's music loop and its three cues as WAV files into the
// folder given (tools/generate encodes them to MP3). Deterministic.
#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include "raylib.h"

static const int SAMPLE_RATE = 44100;
static const float PI_F = 3.14159265f;

enum WaveShape { SHAPE_SQUARE, SHAPE_TRIANGLE, SHAPE_NOISE };

struct Note {
    float start;        // Seconds
    float length;       // Seconds, release included
    float frequency;    // Hz; ignored for noise
    float volume;
    WaveShape shape;
};

static float NoteFrequency(int midi)
{
    // Equal-tempered pitch with MIDI note 69 at 440 Hz: note 60 gives about 261.6 Hz, and note 48
    // gives half of that.
    return 440.0f*powf(2.0f, (float)(midi - 69)/12.0f);
}

// Every note fades in over 4 ms and out to silence by its end, so notes never click
static float Envelope(float t, float length)
{
    float attack = fminf(t/0.004f, 1.0f);
    // Exponential fall to e^-3, about 5%, at the note's end; at half the length it is about 0.22.
    float decay = expf(-3.0f*t/length);
    float release = fminf((length - t)/0.012f, 1.0f);
    // Clamping the release at zero keeps samples past the length silent instead of inverting them.
    return attack*decay*fmaxf(release, 0.0f);
}

static float Oscillator(WaveShape shape, float phase, unsigned int &noise)
{
    switch (shape) {
        // A quarter-cycle pulse. The low level of -0.33 keeps its average over a cycle near zero,
        // since 0.25 - 0.75*0.33 is about 0.
        case SHAPE_SQUARE: return (phase < 0.25f)? 1.0f : -0.33f;
        // Starts at +1 at phase 0 and reaches -1 at phase 0.5.
        case SHAPE_TRIANGLE: return 4.0f*fabsf(phase - 0.5f) - 1.0f;
        case SHAPE_NOISE:
            // A linear congruential generator; the top 24 bits scaled by 2^-23 give a value in
            // [-1, 1). The state is passed by reference, so successive noise notes continue one
            // sequence.
            noise = noise*1664525u + 1013904223u;
            return (float)(noise >> 8)/8388608.0f - 1.0f;
    }
    return 0.0f;
}

static std::vector<float> Render(const std::vector<Note> &notes, float seconds)
{
    std::vector<float> mix((size_t)(seconds*SAMPLE_RATE), 0.0f);
    // Fixed seed, so every run writes the same samples.
    unsigned int noise = 12345u;
    for (const Note &note : notes) {
        size_t first = (size_t)(note.start*SAMPLE_RATE);
        size_t count = (size_t)(note.length*SAMPLE_RATE);
        float phase = 0.0f;
        // Notes that run past the buffer are cut off. Overlapping notes add together, and the sum
        // may exceed 1 until WriteWave clamps it.
        for (size_t i = 0; (i < count) && (first + i < mix.size()); i++) {
            float t = (float)i/SAMPLE_RATE;
            mix[first + i] += note.volume*Envelope(t, note.length)*Oscillator(note.shape, phase, noise);
            // Phase advances by frequency/sample-rate cycles per sample and wraps at 1; noise
            // notes pass 0 Hz and do not use it.
            phase = fmodf(phase + note.frequency/SAMPLE_RATE, 1.0f);
        }
    }
    return mix;
}

static void WriteWave(const std::vector<float> &samples, const std::string &path)
{
    std::vector<short> pcm(samples.size());
    // Samples are clamped, then scaled to 32000 rather than 32767, which leaves a little headroom.
    for (size_t i = 0; i < samples.size(); i++) pcm[i] = (short)(fmaxf(-1.0f, fminf(1.0f, samples[i]))*32000.0f);
    // One channel of 16-bit samples, with one frame per entry of pcm.
    Wave wave = { (unsigned int)pcm.size(), SAMPLE_RATE, 16, 1, pcm.data() };
    ExportWave(wave, path.c_str());
}

// Eight bars at 120 beats a minute: C, A minor, F, G, twice, as a 16 second loop
static std::vector<Note> MusicNotes(void)
{
    const int roots[8] = { 48, 45, 41, 43, 48, 45, 41, 43 };
    const int chords[8][3] = { { 0, 4, 7 }, { 0, 3, 7 }, { 0, 4, 7 }, { 0, 4, 7 },
                               { 0, 4, 7 }, { 0, 3, 7 }, { 0, 4, 7 }, { 0, 4, 7 } };
    const int melody[2][8] = { { 0, 1, 2, 1, 3, 2, 1, 2 }, { 2, 3, 4, 3, 2, 1, 3, 0 } };
    const float beat = 0.5f;
    std::vector<Note> notes;
    for (int bar = 0; bar < 8; bar++) {
        // Each bar is four 0.5 s beats, so bar 7 starts at 14 s. The last note ends at 15.975 s,
        // before the 16 s Render length, so nothing is cut from the loop.
        float barStart = bar*4*beat;
        const int *chord = chords[bar];
        for (int q = 0; q < 4; q++) {
            // Bass plays an octave below the root on beats 0 and 2 and a fifth above that on beats
            // 1 and 3. Each note lasts 90% of a beat, so repeated notes stay separate.
            notes.push_back({ barStart + q*beat, beat*0.9f, NoteFrequency(roots[bar] - 12 + ((q%2)? 7 : 0)), 0.32f, SHAPE_TRIANGLE });
        }
        for (int e = 0; e < 8; e++) {
            int step = melody[bar%2][e];
            // A step picks chord tone step%3 and adds an octave for each full 3. For example, in
            // bar 0, step 4 gives 48 + 24 + 4 + 12 = 88.
            int pitch = roots[bar] + 24 + chord[step%3] + 12*(step/3);
            // Rests give the tune room to breathe
            if ((bar%4 == 3) && (e >= 6)) continue;
            notes.push_back({ barStart + e*beat/2, beat*0.45f, NoteFrequency(pitch), 0.12f, SHAPE_SQUARE });
            // A short noise tick on every eighth, louder on the beat (even e).
            notes.push_back({ barStart + e*beat/2, 0.05f, 0.0f, (e%2)? 0.05f : 0.09f, SHAPE_NOISE });
        }
    }
    return notes;
}

static std::vector<Note> Arpeggio(const int *pitches, int count, float step, float volume)
{
    std::vector<Note> notes;
    for (int i = 0; i < count; i++) {
        // Each note overlaps the next by 20% of a step, and the last rings for three steps. Four
        // notes 0.09 s apart therefore end at 0.54 s, inside the 0.6 s rendered.
        float length = (i == count - 1)? step*3.0f : step*1.2f;
        notes.push_back({ i*step, length, NoteFrequency(pitches[i]), volume, SHAPE_SQUARE });
    }
    return notes;
}

int main(int argc, char **argv)
{
    SetTraceLogLevel(LOG_WARNING);
    std::string folder = (argc > 1)? std::string(argv[1]) + "/" : std::string("./");

    WriteWave(Render(MusicNotes(), 16.0f), folder + "bg.wav");

    std::vector<Note> click = { { 0.0f, 0.045f, 1318.5f, 0.35f, SHAPE_SQUARE }, { 0.0f, 0.02f, 0.0f, 0.15f, SHAPE_NOISE } };
    WriteWave(Render(click, 0.05f), folder + "click.wav");

    const int rising[4] = { 72, 76, 79, 84 };
    WriteWave(Render(Arpeggio(rising, 4, 0.09f, 0.3f), 0.6f), folder + "finish.wav");

    const int falling[3] = { 67, 63, 60 };
    WriteWave(Render(Arpeggio(falling, 3, 0.11f, 0.3f), 0.6f), folder + "cancel.wav");
    return 0;
}
