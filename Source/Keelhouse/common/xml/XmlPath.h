// The name argument of the find operations: absent, empty, or a relative
// path of which only the first step's name takes part in the match.
#pragma once

class XmlPath {
public:
    // False for a text that finds nothing (absolute paths, broken syntax).
    static bool IsValid(const wchar_t* path);
};
