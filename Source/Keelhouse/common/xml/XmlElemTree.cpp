/*
 * Keeps element records in pages of kPageSize records allocated apart, reached through a table of
 * page pointers, so growth reallocates only the last page and the table. Grow extends the tree by
 * at most one page per call; Release frees the pages and the table and resets the tree to empty.
 */
#include "XmlElemTree.h"

#include "XmlMemory.h"

#include <cstring>

XmlElemTree::XmlElemTree() : m_pages(nullptr), m_size(0), m_pageSlots(0)
{
}

XmlElemTree::~XmlElemTree()
{
    Release();
}

void XmlElemTree::Release()
{
    if (m_pages) {
        // The page count comes from the size, e.g. 65,537 records use pages 0 and 1.
        int pages = m_size ? ((m_size - 1) >> kPageBits) + 1 : 0;
        for (int i = 0; i < pages; ++i)
            XmlFree(m_pages[i]);
        XmlFree(m_pages);
    }
    m_pages = nullptr;
    m_size = 0;
    m_pageSlots = 0;
}

bool XmlElemTree::Grow(int newSize)
{
    if (newSize <= m_size)
        return true;
    const int lastPage = m_size ? (m_size - 1) >> kPageBits : -1;
    // never beyond the page after the current last one
    const long long limit = static_cast<long long>(lastPage + 2) << kPageBits;
    if (newSize > limit)
        newSize = static_cast<int>(limit);
    const int newLastPage = (newSize - 1) >> kPageBits;

    if (newLastPage >= m_pageSlots) {
        // Spare slots avoid a table copy on the next few pages, e.g. reaching page 1 gives 6
        // slots.
        int slots = newLastPage * 2 + 4;
        XmlElemRecord** table = static_cast<XmlElemRecord**>(XmlAlloc(sizeof(XmlElemRecord*) * slots));
        if (!table)
            return false;
        for (int i = 0; i < slots; ++i)
            table[i] = (m_pages && i <= lastPage) ? m_pages[i] : nullptr;
        XmlFree(m_pages);
        m_pages = table;
        m_pageSlots = slots;
    }

    if (newLastPage > lastPage) {
        // the old last page becomes a full page, the new one holds the rest
        XmlElemRecord* fresh = static_cast<XmlElemRecord*>(
            XmlAlloc(sizeof(XmlElemRecord) * ((newSize - 1) % kPageSize + 1)));
        if (!fresh)
            return false;
        // Skipped when the old size is a page multiple such as 65,536, as that page is already
        // full.
        if (lastPage >= 0 && (m_size & (kPageSize - 1)) != 0) {
            XmlElemRecord* full = static_cast<XmlElemRecord*>(
                XmlRealloc(m_pages[lastPage], sizeof(XmlElemRecord) * kPageSize));
            if (!full) {
                XmlFree(fresh);
                return false;
            }
            m_pages[lastPage] = full;
        }
        m_pages[newLastPage] = fresh;
    } else {
        XmlElemRecord* grown = static_cast<XmlElemRecord*>(
            XmlRealloc(m_pages[lastPage], sizeof(XmlElemRecord) * ((newSize - 1) % kPageSize + 1)));
        if (!grown)
            return false;
        m_pages[lastPage] = grown;
    }
    m_size = newSize;
    return true;
}
