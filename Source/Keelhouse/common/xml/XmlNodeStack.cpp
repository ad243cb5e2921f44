/*
 * Keeps the open elements as a growable array of entries, with a stack of hash keys chained into
 * 4096 buckets beside it. Push adds one key for each name prefix that an end tag may close. Pop
 * removes the top entry's keys in reverse order and restores the bucket heads. FindMatch looks an
 * end tag's name up in the buckets, or scans the entries top-down when case is ignored. The stack
 * borrows the text it was built with and stores only offsets into it.
 */
#include "XmlNodeStack.h"

#include "XmlMemory.h"
#include "XmlTokenScan.h"

namespace {

const unsigned kHashStart = 2166136261u;

unsigned hashStep(unsigned h, wchar_t c)
{
    return (h ^ static_cast<unsigned>(c)) * 16777619u;
}

// This is the same hash that Push builds step by step, so an entry's full-name key equals hashOf
// of that name.
unsigned hashOf(const wchar_t* s, int n)
{
    unsigned h = kHashStart;
    for (int i = 0; i < n; ++i)
        h = hashStep(h, s[i]);
    return h;
}

} // namespace

XmlNodeStack::XmlNodeStack(const wchar_t* text)
    : m_text(text), m_entries(nullptr), m_capacity(0), m_depth(0), m_keys(nullptr), m_keyCount(0), m_keyCapacity(0)
{
    for (int& b : m_buckets)
        b = -1;
}

XmlNodeStack::~XmlNodeStack()
{
    XmlFree(m_entries);
    XmlFree(m_keys);
}

bool XmlNodeStack::addKey(unsigned hash, int entry)
{
    if (m_keyCount == m_keyCapacity) {
        int capacity = m_keyCapacity ? m_keyCapacity * 2 : 16;
        Key* keys = static_cast<Key*>(XmlRealloc(m_keys, sizeof(Key) * capacity));
        if (!keys)
            return false;
        m_keys = keys;
        m_keyCapacity = capacity;
    }
    Key& k = m_keys[m_keyCount];
    k.hash = hash;
    k.entry = entry;
    // The newest key goes to the bucket head; because keys are removed in reverse order, restoring
    // previous undoes each one exactly.
    k.previous = m_buckets[hash % kBuckets];
    m_buckets[hash % kBuckets] = m_keyCount;
    ++m_keyCount;
    ++m_entries[entry].keyCount;
    return true;
}

bool XmlNodeStack::Push(int nameStart, int nameLength, int element)
{
    if (m_depth == m_capacity) {
        int capacity = m_capacity ? m_capacity * 2 : 7;
        Entry* entries = static_cast<Entry*>(XmlRealloc(m_entries, sizeof(Entry) * capacity));
        if (!entries)
            return false;
        m_entries = entries;
        m_capacity = capacity;
    }
    Entry& e = m_entries[m_depth];
    e.nameStart = nameStart;
    e.nameLength = nameLength;
    e.element = element;
    e.keyCount = 0;
    // An end tag closes this entry when it equals the name or a part of it
    // that stops before "=", "[" or "]"; each such part is a key.
    const wchar_t* name = m_text + nameStart;
    // For "a[b]" the keys are the hashes of "a" (at "["), "a[b" (at "]") and "a[b]" (after the
    // loop), giving three keys for one entry.
    unsigned h = kHashStart;
    for (int i = 0; i < nameLength; ++i) {
        wchar_t c = name[i];
        if (c == L'=' || c == L'[' || c == L']') {
            if (!addKey(h, m_depth))
                return false;
        }
        h = hashStep(h, c);
    }
    if (!addKey(h, m_depth)) {
        // undo the keys of the unfinished entry
        while (e.keyCount > 0) {
            --m_keyCount;
            m_buckets[m_keys[m_keyCount].hash % kBuckets] = m_keys[m_keyCount].previous;
            --e.keyCount;
        }
        return false;
    }
    ++m_depth;
    return true;
}

void XmlNodeStack::Pop()
{
    if (m_depth == 0)
        return;
    --m_depth;
    for (int k = m_entries[m_depth].keyCount; k > 0; --k) {
        --m_keyCount;
        m_buckets[m_keys[m_keyCount].hash % kBuckets] = m_keys[m_keyCount].previous;
    }
}

int XmlNodeStack::FindMatch(int nameStart, int nameLength, bool ignoreCase) const
{
    const wchar_t* name = m_text + nameStart;
    if (ignoreCase) {
        for (int i = m_depth - 1; i >= 0; --i)
            if (XmlNameMatches(name, nameLength, m_text + m_entries[i].nameStart, m_entries[i].nameLength, true))
                return i;
        return -1;
    }
    unsigned h = hashOf(name, nameLength);
    // Chains list newer keys first, so the first hit belongs to the topmost entry; an equal hash
    // still needs XmlNameMatches, which also rejects collisions.
    for (int k = m_buckets[h % kBuckets]; k >= 0; k = m_keys[k].previous) {
        const Key& key = m_keys[k];
        if (key.hash != h)
            continue;
        const Entry& e = m_entries[key.entry];
        if (XmlNameMatches(name, nameLength, m_text + e.nameStart, e.nameLength, false))
            return key.entry;
    }
    return -1;
}
