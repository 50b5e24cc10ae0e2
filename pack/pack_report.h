// A pack check's report, written for people or for scripts.
#pragma once
#include <string>
#include "pack/pack_check.h"

int CountFindings(const PackReport &report, FindingLevel level);

// One line a finding ("error: body/a.png (3, 4): ..."), then the summary.
std::string FormatReportText(const PackReport &report);

// The same findings and summary as one JSON object, for CI pipelines.
std::string FormatReportJson(const PackReport &report);
