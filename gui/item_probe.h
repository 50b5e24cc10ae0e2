// Finds widgets by their label, for driving the GUI from tests. Off by default;
// while off, Dear ImGui does not call into it at all.
#pragma once
#include <string>
#include <vector>
#include "imgui.h"

struct ProbedItem {
    std::string label;
    ImVec2 min;     // Screen rectangle of the widget
    ImVec2 max;
};

// Starts (or stops) recording the labelled widgets of every frame.
void EnableItemProbe(bool enabled);

// The labelled widgets of the last frame built, in submission order.
const std::vector<ProbedItem> &ProbedItems(void);

// The widget with this label in the last frame, or NULL.
const ProbedItem *FindProbedItem(const std::string &label);

// Centre of the widget with this label in the last frame, or (-1, -1).
ImVec2 ProbedItemCentre(const std::string &label);
