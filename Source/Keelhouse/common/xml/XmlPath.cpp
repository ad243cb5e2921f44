/*
 * Checks a find path by walking it once with a pointer that name and predicate advance. A path is
 * a series of steps joined by "/", each a name with any number of bracketed predicates, and it may
 * end in "/@name". For example, "a/b[2]/@id" passes, while "/a", "a/" and "a//b" fail.
 */
#include "XmlPath.h"

namespace {

bool isNameChar(wchar_t c)
{
    return c && c != L' ' && c != L'/' && c != L'=' && c != L'[' && c != L']';
}

bool name(const wchar_t*& p)
{
    if (!isNameChar(*p))
        return false;
    while (isNameChar(*p))
        ++p;
    return true;
}

bool predicate(const wchar_t*& p)
{
    ++p; // "["
    // Only 1 to 9 starts a position, so "[0]" is read as a name test instead, while "[]" fails.
    if (*p >= L'1' && *p <= L'9') {
        while (*p >= L'0' && *p <= L'9')
            ++p;
    } else if (*p == L'@') {
        ++p;
        if (!name(p))
            return false;
        // "[@id]" with no value is accepted too; an unquoted value runs up to the next "]".
        if (*p == L'=') {
            ++p;
            if (*p == L'\'' || *p == L'"') {
                wchar_t quote = *p++;
                while (*p && *p != quote)
                    ++p;
                if (*p != quote)
                    return false;
                ++p;
            } else {
                while (*p && *p != L']')
                    ++p;
            }
        }
    } else if (!name(p)) {
        return false;
    }
    if (*p != L']')
        return false;
    ++p;
    return true;
}

} // namespace

bool XmlPath::IsValid(const wchar_t* path)
{
    if (!path || !*path)
        return true;
    const wchar_t* p = path;
    if (*p == L'/')
        return false;
    for (;;) {
        if (!name(p))
            return false;
        while (*p == L'[')
            if (!predicate(p))
                return false;
        if (!*p)
            return true;
        if (*p != L'/')
            return false;
        ++p;
        if (*p == L'@') {
            ++p;
            return name(p) && !*p;
        }
    }
}
