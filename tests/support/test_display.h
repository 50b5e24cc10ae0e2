// An X display for tests that open a window.
#pragma once

// Starts an Xvfb of the process's own (stopped at exit) and points $DISPLAY at
// it. The pointer and the keyboard focus belong to a whole display: tests that
// share one move each other's pointer.
void UseTestDisplay(void);
