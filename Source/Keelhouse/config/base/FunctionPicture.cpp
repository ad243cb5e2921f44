#include "FunctionPicture.h"

#include "TunewellGlobals.h"

#include <cstdlib>

std::map<DWORD, int> gFunctionTileColorMap;

namespace {

// One piece of a file name: blanks and '/' become '_', and so does anything
// that could step out of the skin folder (a parameter is the user's text).
std::wstring namePiece(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out) {
        switch (c) {
        case L' ':
        case L'/':
        case L'\\':
        case L':':
        case L'*':
        case L'?':
        case L'"':
        case L'<':
        case L'>':
        case L'|':
            c = L'_';
            break;
        default:
            break;
        }
    }
    // ".." alone would still name a parent folder.
    if (out.find_first_not_of(L'.') == std::wstring::npos)
        out.assign(out.size(), L'_');
    return out;
}

} // namespace

int getFunctionTileColor(DWORD functionCode)
{
    auto it = gFunctionTileColorMap.find(functionCode);
    if (it != gFunctionTileColorMap.end())
        return it->second;
    // The generator keeps its default seed: the same order of first looks
    // gives the same colours in every run.
    int color = std::rand() % 3;
    gFunctionTileColorMap[functionCode] = color;
    return color;
}

std::wstring getFunctionPictureFileName(const FuncData& record, int color)
{
    std::wstring name = namePiece(record.Name);
    if ((record.Name == L"Volume" || record.Name == L"Brightness") && !record.AppParameter.empty())
        name += L"_" + namePiece(record.AppParameter);
    static const wchar_t* const kColours[] = {L"_Blue.png", L"_Orange.png", L"_Purple.png"};
    return name + kColours[color >= 0 && color < 3 ? color : 0];
}

std::wstring getFunctionPicturePath(const FuncData& record, const std::wstring& sizeFolder)
{
    return gExeFolderPath + L"\\Skin\\Tile\\" + namePiece(sizeFolder) + L"\\" +
           getFunctionPictureFileName(record, getFunctionTileColor(record.FunctionCode));
}
