/*
 * Loads the background music and the three cue sounds from fixed paths under resources/. It starts
 * the looping music at half volume, halves the master volume, and unloads all four sounds
 * together.
 */
#include "sound/sound_set.h"

SoundSet LoadSoundSet(void)
{
    SoundSet set = {};
    set.music = LoadMusicStream("resources/bg.mp3");
    set.click = LoadSound("resources/click.mp3");
    set.finish = LoadSound("resources/finish.mp3");
    set.cancel = LoadSound("resources/cancel.mp3");
    set.music.looping = true;
    PlayMusicStream(set.music);
    SetMusicVolume(set.music, 0.5f);
    SetMasterVolume(0.5f);
    return set;
}

void UnloadSoundSet(SoundSet set)
{
    UnloadMusicStream(set.music);
    UnloadSound(set.click);
    UnloadSound(set.finish);
    UnloadSound(set.cancel);
}
