// Picture files of functions: "<program folder>\Skin\Tile\<size>\<name>[_<parameter>]_<colour>.png",
// the colour chosen at random once per function code and run.
#pragma once

#include "QMRecords.h"

#include <map>
#include <string>

// Function code to colour index (0 Blue, 1 Orange, 2 Purple), for the run.
extern std::map<DWORD, int> gFunctionTileColorMap;

int getFunctionTileColor(DWORD functionCode);
// The file name of RECORD in COLOR; the record's parameter counts only for
// "Volume" and "Brightness".
std::wstring getFunctionPictureFileName(const FuncData& record, int color);
// gExeFolderPath + "\Skin\Tile\" + SIZE_FOLDER + "\" + the file name.
std::wstring getFunctionPicturePath(const FuncData& record, const std::wstring& sizeFolder);
