#include "export/avatar_export.h"
#include "avatar/file_path.h"
#include "export/avatar_id.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"
#include "avatar/avatar_size.h"
#include <string.h>
#include "rlgl.h"

#define GL_RGBA_FORMAT 0x1908   // GL_RGBA

// glReadPixels as the graphics driver exports it, looked up through raylib's
// loader: Windows offers no OpenGL symbol to link against but 1.1's
typedef void (*ReadPixelsFunction)(int x, int y, int width, int height, unsigned int format, unsigned int type, void *pixels);

static std::string lastExportFailure;
static bool raylibEncoder = false;

void UseRaylibPngEncoder(bool use)
{
    raylibEncoder = use;
}

std::string MakeAvatarPath(const std::string &folder)
{
    return FolderTextForFiles(folder) + MakeAvatarId() + ".png";
}

// The avatar square of the canvas as stored: the first AVATAR_SIZE rows and
// columns. Read on its own, rather than the whole canvas and then cropped, into
// a buffer kept for the process. The canvas pass has already flushed what it drew
static Image ReadAvatarSquare(RenderTexture2D canvas)
{
    static ReadPixelsFunction readPixels = (ReadPixelsFunction)rlGetProcAddress("glReadPixels");
    static Color square[AVATAR_SIZE*AVATAR_SIZE] = {};
    Image image = { square, AVATAR_SIZE, AVATAR_SIZE, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
    if (readPixels == NULL) {
        memset(square, 0, sizeof(square));
        return image;
    }
    rlEnableFramebuffer(canvas.id);
    readPixels(0, 0, AVATAR_SIZE, AVATAR_SIZE, GL_RGBA_FORMAT, RL_UNSIGNED_BYTE, image.data);
    rlDisableFramebuffer();
    return image;
}

bool SaveAvatarPng(Image image, const std::string &path, std::string *reason)
{
    if (raylibEncoder) {
        int size = 0;
        unsigned char *data = ExportImageToMemory(image, ".png", &size);
        bool written = SaveFileSafely(path, data, size, reason);
        MemFree(data);
        return written;
    }
    // Kept for the process: its buffers and deflate stream serve every export
    static PngEncoder encoder = {};
    if ((encoder.stream == NULL) && !LoadPngEncoder(encoder, AVATAR_SIZE, 1)) return SaveFileSafely(path, NULL, 0, reason);
    bool encoded = (image.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) &&
                   EncodePngInto(encoder, (const Color *)image.data, image.width, image.height, 1);
    return SaveFileSafely(path, encoded? encoder.png.data() : NULL, (int)encoder.size, reason);
}

bool ExportAvatar(RenderTexture2D canvas, std::string folder)
{
    Image image = ReadAvatarSquare(canvas);
    std::string path = MakeAvatarPath(folder);
    bool written = SaveAvatarPng(image, path);

    if (written) {
        TraceLog(LOG_INFO, "FILEIO: [%s] Image exported successfully", path.c_str());
        lastExportFailure.clear();
    } else {
        TraceLog(LOG_WARNING, "FILEIO: [%s] Failed to export image", path.c_str());
        lastExportFailure = path;
    }
    return written;
}

const std::string &LastExportFailure(void)
{
    return lastExportFailure;
}
