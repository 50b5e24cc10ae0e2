#include "app/app.h"

int main(void)
{
    static AppState state = {};
    StartApp(state);
    while (!WindowShouldClose()) RunFrame(state);
    ShutdownApp(state);
    return 0;
}
