/*
 * Starts, runs one frame per loop until closed, shuts down; exits 1 without a window.
 */
#include "app/app.h"

int main(void)
{
    static AppState state = {};
    if (!StartApp(state)) return 1;
    while (!WindowShouldClose()) RunFrame(state);
    ShutdownApp(state);
    return 0;
}
