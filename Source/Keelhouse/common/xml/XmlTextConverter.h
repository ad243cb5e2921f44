// Encoding names to code pages, and bytes of a code page to UTF-16.
#pragma once

// The converter's own number for little-endian 32-bit units.
const int XML_CP_UTF32_OWN = 65005;

// 0 for an empty name (the ANSI code page), -1 for an unknown one.
int CodePageOfEncoding(const wchar_t* name);

bool XmlIsUtf16Name(const wchar_t* name);

class XmlTextConverter {
public:
    XmlTextConverter(const wchar_t* toEncoding, const wchar_t* fromEncoding, const void* source, int sourceLength,
                     int capacity = 0);

    // Length in target units; with no target only counts. Reading direction only.
    int Convert(wchar_t* target);

    const wchar_t* m_to;
    const wchar_t* m_from;
    const void* m_source;
    int m_sourceLength;
    int m_capacity; // in: room of the target; out: the length produced
    bool m_lossy;
};
