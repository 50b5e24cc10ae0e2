// An X display for tests that open a window.
#pragma once

// Uses $DISPLAY when set and privateDisplay is false; otherwise starts an Xvfb
// of its own (stopped at exit) and points $DISPLAY at it. Needed where a test
// moves the pointer or types, so that no other test's window is in the way.
void UseTestDisplay(bool privateDisplay);
