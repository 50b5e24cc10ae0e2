/*
 * Builds one shell command that runs headless Chromium from folder, with HOME and the profile kept
 * there so the user's own profile is not used. A 180-second timeout and fixed window, scale and
 * colour settings make its output repeatable.
 */
#include "tests/support/browser.h"
#include <stdlib.h>

int RunChromium(const std::string &folder, const std::string &arguments, const std::string &url, const std::string &file)
{
    std::string command = "cd '" + folder + "' && HOME='" + folder + "' timeout 180 chromium --headless --no-sandbox --disable-gpu "
                          "--hide-scrollbars --force-device-scale-factor=1 --force-color-profile=srgb --window-size=1100,900 "
                          "--virtual-time-budget=15000 --user-data-dir='" + folder + "/chromium' " + arguments + " '" + url + "' > '" +
                          file + "' 2> '" + folder + "/chromium.log'";
    return system(command.c_str());
}
