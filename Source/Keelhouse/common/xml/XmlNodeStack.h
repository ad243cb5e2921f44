// Open elements while parsing. End tags are matched through an index of the
// names, so a text full of stray end tags stays linear.
#pragma once

class XmlNodeStack {
public:
    struct Entry {
        int nameStart; // offset of the name in the text
        int nameLength;
        int element;   // its record
        int keyCount;  // index keys added for it
    };

    explicit XmlNodeStack(const wchar_t* text);
    ~XmlNodeStack();
    XmlNodeStack(const XmlNodeStack&) = delete;
    XmlNodeStack& operator=(const XmlNodeStack&) = delete;

    // False when memory ran out.
    bool Push(int nameStart, int nameLength, int element);
    void Pop();
    int Depth() const { return m_depth; }
    const Entry& At(int i) const { return m_entries[i]; }

    // Index of the topmost entry that the end tag name closes, or -1.
    int FindMatch(int nameStart, int nameLength, bool ignoreCase) const;

private:
    struct Key {
        unsigned hash;
        int entry;
        int previous; // earlier key of the same bucket
    };
    static const int kBuckets = 4096;

    bool addKey(unsigned hash, int entry);

    const wchar_t* m_text;
    Entry* m_entries;
    int m_capacity;
    int m_depth;
    Key* m_keys;
    int m_keyCount;
    int m_keyCapacity;
    int m_buckets[kBuckets];
};
