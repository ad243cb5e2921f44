// Cursor over a wide text: names, attributes of a tag and whole nodes.
#pragma once

#include <string>

// One node seen by the scanner.
struct XmlNode {
    int type = -2;
    int start = 0;
    int length = 0;
    unsigned flags = 0;
    std::wstring result; // syntax errors of this node, as result events
};

enum : int {
    XML_NODE_END_OF_TEXT = -2,
    XML_NODE_ERROR = -1,
    XML_NODE_END_TAG = 0,
    XML_NODE_START_TAG = 1,
    XML_NODE_TEXT = 2,
    XML_NODE_WHITESPACE = 4,
    XML_NODE_CDATA = 8,
    XML_NODE_PI = 16,
    XML_NODE_COMMENT = 32,
    XML_NODE_DOCTYPE = 64
};

const unsigned XML_NODE_EMPTY_ELEMENT = 0x10000;
const unsigned XML_FLAG_IGNORE_CASE = 8;
const unsigned XML_SCAN_QUOTED = 0x8000;

inline bool XmlIsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

// Signed difference of the first unequal pair of COUNT characters.
int CompareNames(const wchar_t* first, const wchar_t* second, int count, bool ignoreCase);

// True when the name in the text (NAME, NAMELEN) is named by WANTED: equal
// over NAMELEN characters and WANTED ends there or goes on with a space,
// "/", "=", "[" or "]". WANTEDLEN -1 means NUL-terminated.
bool XmlNameMatches(const wchar_t* name, int nameLen, const wchar_t* wanted, int wantedLen, bool ignoreCase);

class XmlTokenScan {
public:
    XmlTokenScan(const wchar_t* text, int length, unsigned flags);

    bool NextName();
    bool FindAttribute(const wchar_t* name, int nameLen = -1);
    int ScanNode(XmlNode& node);

    int TokenLength() const { return m_tokenEnd - m_tokenStart + 1; }
    const wchar_t* Token() const { return m_text + m_tokenStart; }

    int m_tokenStart;
    int m_tokenEnd;
    int m_next;
    const wchar_t* m_text;
    int m_length;
    unsigned m_flags;
    int m_attrSpaceStart;
    int m_attrSpaceLength;

private:
    int errorNode(XmlNode& node, const wchar_t* name, int from);
    int unterminated(XmlNode& node, const wchar_t* type);
    int startOrEndTag(XmlNode& node, int type, int nameStart);
    int delimited(XmlNode& node, int type, int from, const wchar_t* delimiter, const wchar_t* typeName);
    int doctype(XmlNode& node, int from);
    int finish(XmlNode& node, int type, int next);
};
