/*
 * Resets function records and provides the text helpers shared by the record code: fixed-array
 * copies, comma splitting, id parsing, wording for unknown ids and ANSI-to-wide conversion.
 * parseFunctionIds builds on splitString and the C-runtime-style decimalOf, so a malformed piece
 * still yields a number rather than an error.
 */
#include "QMRecords.h"

#include <cwchar>
#include <cwctype>

void FuncData::clear()
{
    Id = 0;
    FunctionCode = 0;
    Name.clear();
    Description.clear();
    AppPath.clear();
    AppParameter.clear();
    BlueIcon.clear();
    OrangeIcon.clear();
    PurpleIcon.clear();
}

void copyFixedText(wchar_t* dst, size_t capacity, const std::wstring& text)
{
    // A null target or zero capacity writes nothing; otherwise CAPACITY counts the terminating
    // NUL, so capacity 4 and "abcdef" give "abc".
    if (dst == nullptr || capacity == 0)
        return;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    wmemcpy(dst, text.data(), n);
    dst[n] = L'\0';
}

// Example: "a,,b," gives "a", "", "b"; ",a" gives "", "a"; the tail is pushed only when text
// follows the last delimiter.
std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter)
{
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == delimiter) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Decimal value of a piece as the C runtime reads it: leading blanks and a
// sign, then digits up to the first other character. Wraps like a 32-bit int.
static DWORD decimalOf(const std::wstring& piece)
{
    size_t i = 0;
    while (i < piece.size() && iswspace(piece[i]))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == L'+' || piece[i] == L'-')) {
        negative = piece[i] == L'-';
        ++i;
    }
    DWORD value = 0;
    for (; i < piece.size() && piece[i] >= L'0' && piece[i] <= L'9'; ++i)
        value = value * 10 + static_cast<DWORD>(piece[i] - L'0');
    // Negation wraps in unsigned arithmetic: "-1" gives 4294967295.
    return negative ? static_cast<DWORD>(0u - value) : value;
}

std::vector<DWORD> parseFunctionIds(const std::wstring& text)
{
    std::vector<DWORD> ids;
    for (const std::wstring& piece : splitString(text, L','))
        ids.push_back(decimalOf(piece));
    return ids;
}

std::wstring unlistedFunctionIdWords(const std::wstring& text, DWORD id)
{
    size_t first = 0, end = text.size();
    while (first < end && iswspace(text[first]))
        ++first;
    while (end > first && iswspace(text[end - 1]))
        --end;
    // At most ten digits are accepted, so VALUE cannot overflow 64 bits; comparing it with ID
    // tells a real id from a wrapped one: "4294967396" parses to id 100 but VALUE stays
    // 4294967396, so it gets the second wording, while " 0099 " matches id 99.
    unsigned long long value = 0;
    bool plain = end > first && end - first <= 10;
    for (size_t i = first; plain && i < end; ++i) {
        plain = text[i] >= L'0' && text[i] <= L'9';
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
    }
    if (plain && value == id)
        return L"function id " + std::to_wstring(id) + L", which Quillmark.xml does not list";
    // Cut where it would swamp the line.
    const size_t most = 40;
    const std::wstring written = text.size() > most ? text.substr(0, most) + L"..." : text;
    return L"function id \"" + written + L"\", which is no function id";
}

std::wstring toWideString(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The first call only measures; an empty input or a failed measure yields an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}
