#include "export/avatar_export.h"
#include "export/avatar_id.h"
#include "avatar/avatar_size.h"

static std::string lastExportFailure;

std::string MakeAvatarPath(const std::string &folder)
{
    return folder + MakeAvatarId() + ".png";
}

bool ExportAvatar(RenderTexture2D canvas, std::string folder)
{
    Image image = LoadImageFromTexture(canvas.texture);
    ImageCrop(&image, Rectangle{ 0.0f, 0.0f, (float)AVATAR_SIZE, (float)AVATAR_SIZE });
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
