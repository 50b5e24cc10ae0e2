#include "tests/support/app_driver.h"
#include <float.h>
#include <stdlib.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>
#include "gui/item_probe.h"
#include "imgui_internal.h"
#include "tests/support/audio_sink.h"
#include "tests/support/test_display.h"

namespace fs = std::filesystem;

std::string MakeTempFolder(const char *name)
{
    std::string pattern = (fs::temp_directory_path()/(std::string("vormik-") + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == NULL) abort();
    return pattern;
}

std::string RepoResources(void)
{
    return std::string(VORMIK_SOURCE_DIR) + "/resources";
}

int CountFiles(const std::string &folder)
{
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) if (entry.is_regular_file()) count++;
    return count;
}

void StartDriver(AppDriver &driver, const std::string &folder)
{
    driver.folder = folder;
    fs::create_directories(folder + "/resources");
    fs::create_directories(folder + "/output");
    // Link each resource the fixture did not provide
    for (const fs::directory_entry &entry : fs::directory_iterator(RepoResources())) {
        fs::path target = fs::path(folder)/"resources"/entry.path().filename();
        if (!fs::exists(fs::symlink_status(target))) fs::create_symlink(entry.path(), target);
    }
    UseTestDisplay(false);
    StartAudioSink(folder);
    if (chdir(folder.c_str()) != 0) abort();
    SetTraceLogLevel(LOG_WARNING);
    driver.state = {};
    StartApp(driver.state);
    EnableItemProbe(true);
    // The bridge sends the window's own pointer and focus once; let that pass
    // before a test queues input of its own
    RunFrame(driver.state);
}

std::string RunDriverFrame(AppDriver &driver)
{
    // Everything the GUI draws this frame goes to its log buffer
    ImGuiContext &g = *GImGui;
    g.LogBuffer.clear();
    g.LogEnabled = true;
    g.LogType = ImGuiLogType_Buffer;
    g.LogDepthRef = 0;
    g.LogDepthToExpand = 2;
    g.LogLinePosY = FLT_MAX;
    g.LogLineFirstItem = true;
    RunFrame(driver.state);
    std::string text = g.LogBuffer.c_str();
    g.LogEnabled = false;
    g.LogBuffer.clear();
    return text;
}

static ImVec2 WidgetCentre(AppDriver &driver, const std::string &label)
{
    // Widgets are known once a frame has placed them
    if (FindProbedItem(label) == NULL) RunDriverFrame(driver);
    const ProbedItem *item = FindProbedItem(label);
    if (item == NULL) {
        ADD_FAILURE() << "no widget labelled " << label;
        return ImVec2(-1.0f, -1.0f);
    }
    return ImVec2((item->min.x + item->max.x)/2.0f, (item->min.y + item->max.y)/2.0f);
}

std::string ClickWidget(AppDriver &driver, const std::string &label)
{
    // The pointer moves for real (the bridge would send the window's own pointer
    // position anyway); only the button is fed straight to the GUI
    ImVec2 centre = WidgetCentre(driver, label);
    SetMousePosition((int)centre.x, (int)centre.y);
    RunDriverFrame(driver);
    ImGuiIO &io = ImGui::GetIO();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    RunDriverFrame(driver);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    return RunDriverFrame(driver);
}

void TypeIntoWidget(AppDriver &driver, const std::string &label, const std::string &text)
{
    ClickWidget(driver, label);
    ImGuiIO &io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_Delete, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_Delete, false);
    io.AddInputCharactersUTF8(text.c_str());
    RunDriverFrame(driver);
    // Leave the field so the next click is not taken by it
    io.AddKeyEvent(ImGuiKey_Enter, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    RunDriverFrame(driver);
}

void StopDriver(AppDriver &driver)
{
    ShutdownApp(driver.state);
    StopAudioSink();
}
