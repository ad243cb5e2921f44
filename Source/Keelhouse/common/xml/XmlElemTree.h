// Element records of a parsed document, kept in pages of 65,536 records so
// that growth copies at most the last page.
#pragma once

#include <cstdint>

struct XmlElemRecord {
    int32_t start;      // offset of the "<" of the start tag
    int32_t length;     // through the ">" of the end tag (start tag only when there is none)
    uint32_t tagLengths; // bits 0-21 start tag, bits 22-31 end tag
    uint32_t flags;     // bits 0-15 depth, plus the XML_ELEM_* marks
    int32_t parent;
    int32_t firstChild;
    int32_t next;
    int32_t prev;       // the first child's designates the last child

    int startTagLength() const { return static_cast<int>(tagLengths & 0x3FFFFF); }
    int endTagLength() const { return static_cast<int>(tagLengths >> 22); }
    void setStartTagLength(int n) { tagLengths = (tagLengths & ~0x3FFFFFu) | (static_cast<uint32_t>(n) & 0x3FFFFF); }
    void setEndTagLength(int n) { tagLengths = (tagLengths & 0x3FFFFF) | (static_cast<uint32_t>(n) << 22); }
    int depth() const { return static_cast<int>(flags & 0xFFFF); }
    void setDepth(int d) { flags = (flags & ~0xFFFFu) | (static_cast<uint32_t>(d) & 0xFFFF); }
};

const uint32_t XML_ELEM_FIRST_CHILD = 0x80000;
const uint32_t XML_ELEM_UNENDED = 0x100000;
const uint32_t XML_ELEM_ILL_FORMED_CONTENT = 0x200000;
const uint32_t XML_ELEM_DOC_ILL_FORMED = 0x800000;

class XmlElemTree {
public:
    static const int kPageBits = 16;
    static const int kPageSize = 1 << kPageBits;

    XmlElemTree();
    ~XmlElemTree();
    XmlElemTree(const XmlElemTree&) = delete;
    XmlElemTree& operator=(const XmlElemTree&) = delete;

    // False when memory ran out; the tree then keeps its old size.
    bool Grow(int newSize);
    void Release();

    int Size() const { return m_size; }
    XmlElemRecord& operator[](int i) { return m_pages[i >> kPageBits][i & (kPageSize - 1)]; }
    const XmlElemRecord& operator[](int i) const { return m_pages[i >> kPageBits][i & (kPageSize - 1)]; }

private:
    XmlElemRecord** m_pages;
    int m_size;
    int m_pageSlots;
};
