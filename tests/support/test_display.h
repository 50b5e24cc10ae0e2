// An X display for tests that open a window.
#pragma once

// Starts an Xvfb of the process's own (stopped at exit), proves it takes
// clients, and points $DISPLAY at it. The pointer and the keyboard focus belong
// to a whole display: tests that share one move each other's pointer. When no
// server can be had the test process ends with one line saying so.
void UseTestDisplay(void);
