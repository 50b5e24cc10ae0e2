// Batch generation: one new random avatar written per frame until the amount is passed.
#pragma once
#include "app/app.h"

struct BatchState {
    int running;    // 1 while a batch runs
    int count;      // Steps done in the running batch; 0 when none runs
    int amount;     // The panel's amount field, read afresh every frame
};

extern BatchState batchState;

// Called by the panel right after the "Download Random Set" button with its result.
// Starts a batch on a press, and while one runs shows its progress, makes and
// writes one avatar and offers "Cancel". An amount N writes N + 1 files.
void UpdateBatch(AppState &state, bool pressed);
