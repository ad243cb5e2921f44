// The layout of the current resolution and the three tile sets.
#pragma once

#include "QMRecords.h"

#include <string>
#include <vector>

struct Style;

struct ConfigurationUIData {
    struct {
        // The model's Style of the current resolution (owned by the model), or null.
        Style* configurationUI = nullptr;
    } DATA;
    std::vector<FuncData*> normalFunctions;
    std::vector<FuncData*> winlogonFunctions;
    std::vector<FuncData*> fnFunctions;

    // Chooses the Style of a "%dx%d" text (larger dimension first).
    bool load(const std::wstring& screenResolution);
    void clear();
};

// "%dx%d" of a screen size with the larger dimension first, so that the
// portrait and landscape modes of one panel give the same text.
std::wstring formatScreenResolution(long width, long height);
