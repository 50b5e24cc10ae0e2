#include "export/batch.h"
#include "export/avatar_export.h"
#include "app/control_panel.h"
#include "imgui.h"

BatchState batchState = { 0, 0, 100000 };

static void EndBatch(BatchState &batch, Sound cue)
{
    PlaySound(cue);
    batch.count = 0;
    batch.running = 0;
}

void UpdateBatch(AppState &state, bool pressed)
{
    BatchState &batch = batchState;
    if (pressed && (batch.running != 1)) {
        PlaySound(state.sounds.click);
        batch.running = 1;
    }
    if (batch.running != 1) return;

    ImGui::Text("Count: %d / %d", batch.count, batch.amount);
    // 0 / 0 has no value: show an empty bar for that one frame
    float fraction = (batch.amount != 0)? (float)batch.count/(float)batch.amount : 0.0f;
    ImGui::ProgressBar(fraction, ImVec2(0.0f, 0.0f));

    ReplaceAvatar(state);
    if (!ExportAvatar(state.canvas, std::string(OutputFolderBuffer))) {
        // Counting on would report files that were never written
        EndBatch(batch, state.sounds.cancel);
        return;
    }

    // Widened so that an amount of INT_MAX still ends instead of overflowing
    long long next = (long long)batch.count + 1;
    if (next > batch.amount) {
        EndBatch(batch, state.sounds.finish);
        return;
    }
    batch.count = (int)next;
    if (ImGui::Button("Cancel")) EndBatch(batch, state.sounds.cancel);
}
