// Background music and the three cues. A cue is played with PlaySound by the
// code that owns its event.
#pragma once
#include "raylib.h"

struct SoundSet {
    Music music;    // Loops for the whole run
    Sound click;    // A panel button
    Sound finish;   // A batch made its last file
    Sound cancel;   // A batch was stopped
};

// Needs an open audio device; starts the music. Missing files give silent sounds.
SoundSet LoadSoundSet(void);

// Must run before CloseAudioDevice.
void UnloadSoundSet(SoundSet set);
