// Sizes shared by the avatar, the canvas and the window.
#pragma once

#define AVATAR_SIZE 64      // Width and height of an avatar
#define CANVAS_WIDTH 400    // Window and canvas width
#define CANVAS_HEIGHT 300   // Window and canvas height
