// Random composition of an avatar from the layer library.
#pragma once
#include "avatar/layer_library.h"
#include "avatar/avatar_size.h"

// A new AVATAR_SIZE x AVATAR_SIZE avatar: body, then eyes, then nose, picked at
// random. The first call loads the layer library. The caller owns the image.
Image ComposeAvatar(void);

// The same composition from a given library (picks nose, eyes, body in that order).
// A layer kind with no images is left out of the avatar.
Image ComposeAvatarFrom(const LayerLibrary &library);

// The avatar made of the given layers (an index of -1 leaves that layer out):
// body, then eyes, then nose, each drawn at its own size from the top-left corner.
Image ComposePickedAvatar(const LayerLibrary &library, int body, int eyes, int nose);
