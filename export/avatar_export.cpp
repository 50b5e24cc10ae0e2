#include "export/avatar_export.h"
#include "export/avatar_id.h"
#include "avatar/avatar_size.h"
#include "rlgl.h"
#include <GL/gl.h>

static std::string lastExportFailure;

std::string MakeAvatarPath(const std::string &folder)
{
    return folder + MakeAvatarId() + ".png";
}

// The avatar square of the canvas as stored: the first AVATAR_SIZE rows and
// columns. Read on its own, rather than the whole canvas and then cropped.
// The canvas pass has already flushed what it drew (EndTextureMode)
static Image ReadAvatarSquare(RenderTexture2D canvas)
{
    Image image = { NULL, AVATAR_SIZE, AVATAR_SIZE, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
    image.data = RL_MALLOC(AVATAR_SIZE*AVATAR_SIZE*4);
    rlEnableFramebuffer(canvas.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, AVATAR_SIZE, AVATAR_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, image.data);
    rlDisableFramebuffer();
    return image;
}

bool ExportAvatar(RenderTexture2D canvas, std::string folder)
{
    Image image = ReadAvatarSquare(canvas);
    std::string path = MakeAvatarPath(folder);
    bool written = ExportImage(image, path.c_str());
    UnloadImage(image);

    if (written) lastExportFailure.clear();
    else lastExportFailure = path;
    return written;
}

const std::string &LastExportFailure(void)
{
    return lastExportFailure;
}
