/*
 * Splits UTF-16 text into nodes, and tag contents into tokens, without building anything. ScanNode
 * classifies the node starting at m_next and moves m_next past it. NextName and FindAttribute read
 * tokens from m_next and report each as the inclusive range m_tokenStart to m_tokenEnd, which is
 * empty when the end is one before the start. All scanning stops at m_length, which the
 * constructor clamps to 0 for a null text or a non-positive length. Problems are added to the
 * node's result through CXmlDoc::AddResult instead of stopping the scan.
 */
#include "XmlTokenScan.h"

#include "CXmlDoc.h"

#include <cwchar>

namespace {

// Anything above "9" except the listed punctuation starts a name, so letters, "_", ":" and every
// non-ASCII character do, and digits, "-", "." and "!" never do.
bool isNameStart(wchar_t c)
{
    if (c <= L'9')
        return false;
    switch (c) {
    case L';': case L'<': case L'=': case L'>': case L'?': case L'@':
    case L'[': case L'\\': case L']': case L'^': case L'`':
        return false;
    default:
        return true;
    }
}

bool isTagNameEnd(wchar_t c)
{
    return XmlIsSpace(c) || c == L'/' || c == L'>';
}

bool isNameStop(wchar_t c)
{
    switch (c) {
    case L'!': case L'"': case L'\'': case L'/': case L';': case L'<':
    case L'=': case L'>': case L'?': case L'\\':
        return true;
    default:
        return false;
    }
}

wchar_t upper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}

} // namespace

// Compares COUNT units, folding only ASCII letters while IGNORECASE holds. The result is the
// difference of the first unequal pair after folding, or 0 when all agree.
int CompareNames(const wchar_t* first, const wchar_t* second, int count, bool ignoreCase)
{
    bool folding = ignoreCase;
    for (int i = 0; i < count; ++i) {
        wchar_t a = first[i];
        wchar_t b = second[i];
        if (a == b) {
            // once a non-ASCII character matched exactly, the rest must match exactly
            if (a > 0x7F)
                folding = false;
            continue;
        }
        if (folding) {
            a = upper(a);
            b = upper(b);
            if (a == b)
                continue;
        }
        return static_cast<int>(a) - static_cast<int>(b);
    }
    return 0;
}

// Matches NAME against the first step of WANTED: "item" matches "item", "item[2]" and "item/@id"
// but not "items", because the character after the shared part must be one that ends a path step.
bool XmlNameMatches(const wchar_t* name, int nameLen, const wchar_t* wanted, int wantedLen, bool ignoreCase)
{
    if (!wanted)
        return false;
    if (wantedLen < 0)
        wantedLen = static_cast<int>(wcslen(wanted));
    if (wantedLen < nameLen)
        return false;
    if (CompareNames(name, wanted, nameLen, ignoreCase) != 0)
        return false;
    if (wantedLen == nameLen)
        return true;
    wchar_t c = wanted[nameLen];
    return c == L' ' || c == L'/' || c == L'=' || c == L'[' || c == L']';
}

XmlTokenScan::XmlTokenScan(const wchar_t* text, int length, unsigned flags)
    : m_tokenStart(0), m_tokenEnd(-1), m_next(0), m_text(text), m_length(text && length > 0 ? length : 0),
      m_flags(flags), m_attrSpaceStart(0), m_attrSpaceLength(0)
{
}

// Skips spaces, then takes either one stop character as its own token or a run up to a space or
// stop character, so "a=b" yields "a", "=" and "b". With only spaces left it returns false with an
// empty token at the end.
bool XmlTokenScan::NextName()
{
    const wchar_t* t = m_text;
    int p = m_next;
    while (p < m_length && XmlIsSpace(t[p]))
        ++p;
    m_tokenStart = p;
    m_tokenEnd = p - 1;
    if (p >= m_length) {
        m_next = p;
        return false;
    }
    if (isNameStop(t[p])) {
        m_tokenEnd = p;
        m_next = p + 1;
        return true;
    }
    while (p < m_length && !XmlIsSpace(t[p]) && !isNameStop(t[p]))
        ++p;
    m_tokenEnd = p - 1;
    m_next = p;
    return true;
}

// Reads tokens in turn: a quoted string, a lone "=", a closer or a bare word. The first bare word
// is never compared; a later bare word matching NAME is remembered, and the token after a
// following "=" is returned as the value. Without "=", the matched name itself is returned; if the
// tag closes first, the result is false.
bool XmlTokenScan::FindAttribute(const wchar_t* name, int nameLen)
{
    const wchar_t* t = m_text;
    const int n = m_length;
    const bool ignoreCase = (m_flags & XML_FLAG_IGNORE_CASE) != 0;
    bool first = true;
    bool afterEquals = false;
    bool valueIsWanted = false;
    bool matched = false;
    int matchStart = 0;
    int matchEnd = -1;
    if (name && nameLen < 0)
        nameLen = static_cast<int>(wcslen(name));

    for (;;) {
        int spaceStart = m_next;
        int p = spaceStart;
        while (p < n && XmlIsSpace(t[p]))
            ++p;
        if (p >= n) {
            m_next = n;
            break;
        }
        wchar_t c = t[p];
        int q = p;
        int tokenStart = p;
        int tokenEnd;
        bool quoted = false;
        if (c == L'"' || c == L'\'') {
            q = p + 1;
            while (q < n && t[q] != c)
                ++q;
            tokenStart = p + 1;
            tokenEnd = q - 1;
            // An unclosed quote takes the rest of the text as the value and leaves the scan at the
            // end.
            m_next = q < n ? q + 1 : n;
            quoted = true;
        } else {
            if (afterEquals) {
                // An unquoted value runs only to a space or ">", so in "a=b/>" the value is "b/";
                // names also stop at "/", "=" and "?".
                while (q < n && !XmlIsSpace(t[q]) && t[q] != L'>')
                    ++q;
            } else {
                while (q < n && !XmlIsSpace(t[q]) && t[q] != L'/' && t[q] != L'=' && t[q] != L'>' && t[q] != L'?')
                    ++q;
            }
            // A stop character read alone becomes a one-character token, so "=" and the closers
            // are always seen by themselves.
            if (q == p)
                q = p + 1;
            tokenEnd = q - 1;
            m_next = q;
        }
        // The flag describes the most recent token read, including one read only to find where a
        // match ends.
        if (quoted)
            m_flags |= XML_SCAN_QUOTED;
        else
            m_flags &= ~XML_SCAN_QUOTED;

        if (afterEquals) {
            afterEquals = false;
            if (valueIsWanted) {
                m_tokenStart = tokenStart;
                m_tokenEnd = tokenEnd;
                return true;
            }
            continue;
        }
        if (matched) {
            if (!quoted && tokenEnd == tokenStart && c == L'=') {
                afterEquals = true;
                valueIsWanted = true;
                continue;
            }
            // no value: the attribute stands for its own name
            if (!quoted && tokenEnd == tokenStart && (c == L'>' || c == L'?' || c == L'/'))
                m_next = spaceStart;
            break;
        }
        if (quoted)
            continue;
        if (tokenEnd == tokenStart && c == L'=') {
            afterEquals = true;
            continue;
        }
        if (tokenEnd == tokenStart && (c == L'>' || c == L'?' || c == L'/')) {
            // Rewinding to the space before the closer leaves m_next where the tag's attributes
            // end, and m_attrSpaceStart and m_attrSpaceLength mark that space.
            m_attrSpaceStart = spaceStart;
            m_attrSpaceLength = p - spaceStart;
            m_next = spaceStart;
            return false;
        }
        if (first) {
            first = false;
            continue;
        }
        if (XmlNameMatches(t + tokenStart, tokenEnd - tokenStart + 1, name, nameLen, ignoreCase)) {
            matched = true;
            matchStart = tokenStart;
            matchEnd = tokenEnd;
            m_attrSpaceStart = spaceStart;
            m_attrSpaceLength = p - spaceStart;
        }
    }
    if (!matched)
        return false;
    m_tokenStart = matchStart;
    m_tokenEnd = matchEnd;
    return true;
}

int XmlTokenScan::finish(XmlNode& node, int type, int next)
{
    m_next = next;
    node.type = type;
    node.length = next - node.start;
    return type;
}

// An unterminated node takes the rest of the text, so the scan ends after it.
int XmlTokenScan::unterminated(XmlNode& node, const wchar_t* type)
{
    CXmlDoc::AddResult(node.result, L"unterminated_tag_syntax", type, 2, node.start, -1);
    return finish(node, XML_NODE_ERROR, m_length);
}

// Ends the error node after the next ">" or just before the next "<", so "<%a>b" gives the node
// "<%a>", and a following tag still starts its own node.
int XmlTokenScan::errorNode(XmlNode& node, const wchar_t* name, int from)
{
    CXmlDoc::AddResult(node.result, name, nullptr, 0, node.start, -1);
    for (int q = from; q < m_length; ++q) {
        if (m_text[q] == L'>')
            return finish(node, XML_NODE_ERROR, q + 1);
        if (m_text[q] == L'<')
            return finish(node, XML_NODE_ERROR, q);
    }
    return unterminated(node, L"tag");
}

int XmlTokenScan::startOrEndTag(XmlNode& node, int type, int nameStart)
{
    const wchar_t* t = m_text;
    const int n = m_length;
    int q = nameStart;
    // The token is the tag name, which ends at a space, "/" or ">".
    while (q < n && !isTagNameEnd(t[q]))
        ++q;
    m_tokenStart = nameStart;
    m_tokenEnd = q - 1;
    if (type == XML_NODE_END_TAG) {
        while (q < n && t[q] != L'>')
            ++q;
        if (q >= n)
            return unterminated(node, L"end_tag");
        return finish(node, type, q + 1);
    }
    bool valueExpected = false;
    bool unquoted = false;
    wchar_t quote = 0;
    for (; q < n; ++q) {
        wchar_t c = t[q];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == L'>') {
            // A "/" right before ">" marks an empty element unless it ends an unquoted value: "<a
            // href=x/>" keeps "x/" as the value and stays open, while "<a b=x />" and "<br/>" are
            // empty.
            if (t[q - 1] == L'/') {
                wchar_t before = t[q - 2];
                bool slashInValue = unquoted && !XmlIsSpace(before) && before != L'"' && before != L'\'';
                if (!slashInValue)
                    node.flags |= XML_NODE_EMPTY_ELEMENT;
            }
            return finish(node, type, q + 1);
        }
        if (unquoted) {
            if (XmlIsSpace(c))
                unquoted = false;
            continue;
        }
        // A second "=" right after one is not a new assignment; it starts an unquoted value
        // instead.
        if (c == L'=' && t[q - 1] != L'=') {
            valueExpected = true;
            continue;
        }
        if (valueExpected) {
            if (c == L'"' || c == L'\'') {
                quote = c;
                valueExpected = false;
            } else if (!XmlIsSpace(c)) {
                unquoted = true;
                valueExpected = false;
            }
        }
    }
    return unterminated(node, L"start_tag");
}

// Finds the first ">" that, together with the units before it, spells DELIMITER; for "-->" that is
// a ">" preceded by "--". The q < d test keeps the look-back inside the text.
int XmlTokenScan::delimited(XmlNode& node, int type, int from, const wchar_t* delimiter, const wchar_t* typeName)
{
    const int d = static_cast<int>(wcslen(delimiter));
    for (int q = from; q < m_length; ++q) {
        if (m_text[q] != L'>' || q < d)
            continue;
        if (CompareNames(m_text + q - (d - 1), delimiter, d - 1, false) == 0)
            return finish(node, type, q + 1);
    }
    return unterminated(node, typeName);
}

// Ends the declaration at the first ">" that is not inside an inner declaration, comment or tag.
// In "<!DOCTYPE a [<!ENTITY x "a>b">]>", the quoted ">" and the entity's closer are skipped and
// the final ">" ends it.
int XmlTokenScan::doctype(XmlNode& node, int from)
{
    const wchar_t* t = m_text;
    const int n = m_length;
    int q = from;
    while (q < n) {
        wchar_t c = t[q];
        if (c == L'>')
            return finish(node, XML_NODE_DOCTYPE, q + 1);
        if (c != L'<') {
            ++q;
            continue;
        }
        if (q + 1 < n && t[q + 1] == L'!') {
            if (q + 2 >= n)
                break;
            wchar_t e = t[q + 2];
            // An inner "<!" followed by "A", "E" or "N" is skipped up to a ">" outside quotes.
            if (e == L'A' || e == L'E' || e == L'N') {
                int r = q + 3;
                wchar_t quote = 0;
                for (; r < n; ++r) {
                    if (quote) {
                        if (t[r] == quote)
                            quote = 0;
                    } else if (t[r] == L'"' || t[r] == L'\'') {
                        quote = t[r];
                    } else if (t[r] == L'>') {
                        break;
                    }
                }
                if (r >= n)
                    break;
                q = r + 1;
                continue;
            }
            if (e == L'-' && q + 3 < n && t[q + 3] == L'-') {
                int r = q + 4;
                while (r < n && !(t[r] == L'>' && t[r - 1] == L'-' && t[r - 2] == L'-'))
                    ++r;
                if (r >= n)
                    break;
                q = r + 1;
                continue;
            }
            if (e == L'-' && q + 3 >= n)
                break;
            // recorded, but the declaration keeps its type
            CXmlDoc::AddResult(node.result, L"doctype_tag_syntax", nullptr, 0, node.start, -1);
            q += 2;
            continue;
        }
        int r = q + 1;
        while (r < n && t[r] != L'>')
            ++r;
        if (r >= n)
            break;
        q = r + 1;
    }
    return unterminated(node, L"document_type");
}

int XmlTokenScan::ScanNode(XmlNode& node)
{
    const wchar_t* t = m_text;
    const int n = m_length;
    const int p = m_next;
    node.start = p;
    node.flags = 0;
    node.result.clear();
    if (p >= n) {
        node.type = XML_NODE_END_OF_TEXT;
        node.length = 0;
        return XML_NODE_END_OF_TEXT;
    }
    wchar_t c = t[p];
    // Text runs up to the next "<". A run that has met a non-space also ends just after a ">", so
    // "ab>cd<" gives the text nodes "ab>" and "cd"; only a run made entirely of spaces is
    // whitespace.
    if (c != L'<') {
        bool space = XmlIsSpace(c);
        int q = p;
        while (q < n) {
            wchar_t d = t[q];
            if (d == L'<')
                break;
            if (space && !XmlIsSpace(d))
                space = false;
            ++q;
            if (!space && d == L'>')
                break;
        }
        return finish(node, space ? XML_NODE_WHITESPACE : XML_NODE_TEXT, q);
    }
    if (p + 1 >= n)
        return unterminated(node, L"tag");
    wchar_t c2 = t[p + 1];
    // A start tag needs a name-start character right after "<", so "< a>" and "<1>" become
    // first_tag_syntax errors.
    if (isNameStart(c2))
        return startOrEndTag(node, XML_NODE_START_TAG, p + 1);
    if (c2 == L'/')
        return startOrEndTag(node, XML_NODE_END_TAG, p + 2);
    if (c2 == L'?') {
        int q = p + 2;
        while (q < n && !isTagNameEnd(t[q]))
            ++q;
        m_tokenStart = p + 2;
        m_tokenEnd = q - 1;
        return delimited(node, XML_NODE_PI, q, L"?>", L"processing_instruction");
    }
    if (c2 != L'!')
        return errorNode(node, L"first_tag_syntax", p + 1);
    if (p + 2 >= n)
        return unterminated(node, L"tag");
    wchar_t c3 = t[p + 2];
    // Only "<!--" opens a comment and only "<![C" opens a CDATA section; any other "<!-" or "<!["
    // becomes an error node.
    if (c3 == L'-' || c3 == L'[') {
        if (p + 3 >= n)
            return unterminated(node, L"tag");
        if (c3 == L'-') {
            if (t[p + 3] == L'-')
                return delimited(node, XML_NODE_COMMENT, p + 4, L"-->", L"comment");
            return errorNode(node, L"comment_tag_syntax", p + 1);
        }
        if (t[p + 3] == L'C')
            return delimited(node, XML_NODE_CDATA, p + 4, L"]]>", L"cdata_section");
        return errorNode(node, L"cdata_section_syntax", p + 1);
    }
    // Only the letter after "<!" is checked, so any "<!D" is scanned as a document type.
    if (c3 == L'D')
        return doctype(node, p + 3);
    return errorNode(node, L"exclamation_tag_syntax", p + 1);
}
