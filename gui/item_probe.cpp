/*
 * Records the label and screen rectangle of each item Dear ImGui reports through its item-info
 * hook, frame by frame. The hook fills building; on a new frame count it moves building into items
 * and starts again. ProbedItems copies building over items while building holds the current frame,
 * so lookups see the latest items. EnableItemProbe switches the hooks and clears both lists.
 */
#include "gui/item_probe.h"
#include "imgui_internal.h"

static std::vector<ProbedItem> items;
static std::vector<ProbedItem> building;
static int buildingFrame = -1;

void EnableItemProbe(bool enabled)
{
    // Resetting buildingFrame makes the next reported item start a fresh list.
    GImGui->TestEngineHookItems = enabled;
    items.clear();
    building.clear();
    buildingFrame = -1;
}

const std::vector<ProbedItem> &ProbedItems(void)
{
    // The frame being built becomes the last frame once a later one starts or it ends
    if (GImGui->FrameCount == buildingFrame) items = building;
    return items;
}

const ProbedItem *FindProbedItem(const std::string &label)
{
    // With a duplicate label, the first item in submission order wins.
    for (const ProbedItem &item : ProbedItems()) if (item.label == label) return &item;
    return NULL;
}

ImVec2 ProbedItemCentre(const std::string &label)
{
    const ProbedItem *item = FindProbedItem(label);
    if (item == NULL) return ImVec2(-1.0f, -1.0f);
    return ImVec2((item->min.x + item->max.x)/2.0f, (item->min.y + item->max.y)/2.0f);
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *itemData)
{
    (void)ctx; (void)id; (void)bb; (void)itemData;
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags flags)
{
    (void)id; (void)flags;
    if (ctx->FrameCount != buildingFrame) {
        items = building;
        building.clear();
        buildingFrame = ctx->FrameCount;
    }
    // The rectangle is taken from the context's last item data, not from a hook argument.
    ImRect rect = ctx->LastItemData.Rect;
    building.push_back(ProbedItem{ (label != NULL)? label : "", rect.Min, rect.Max });
}

void ImGuiTestEngineHook_Log(ImGuiContext *ctx, const char *fmt, ...)
{
    (void)ctx; (void)fmt;
}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *ctx, ImGuiID id)
{
    (void)ctx; (void)id;
    return NULL;
}
