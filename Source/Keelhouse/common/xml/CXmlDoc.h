// One XML document: its UTF-16 text and an index of its elements built in
// one pass. Names, attributes and element text are cut out of the text on
// demand; the text itself is never rewritten by a parse.
#pragma once

#include "XmlElemTree.h"

#include <string>

class XmlFileIo;
class XmlTokenScan;

// Document flags.
enum : unsigned {
    XML_DOC_BOM_UTF16LE = 1,
    XML_DOC_BOM_UTF8 = 4,
    XML_DOC_IGNORE_CASE = 8,
    XML_DOC_READ_FILE = 16,
    XML_DOC_WRITE_FILE = 32,
    XML_DOC_APPEND = 64,
    XML_DOC_BOM_UTF16BE = 128,
    XML_DOC_TRIM_WHITESPACE = 256,
    XML_DOC_COLLAPSE_WHITESPACE = 512
};

class CXmlDoc {
public:
    CXmlDoc();
    explicit CXmlDoc(const wchar_t* text);
    ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // Replace the text (null: the empty text) and parse it.
    bool SetDocument(const wchar_t* text);
    bool SetDocument(const wchar_t* text, int length);
    // True when the text is well formed with exactly one top-level element.
    bool ParseDocument();
    // Read a file in UTF-8, UTF-16 or the encoding it declares, then parse it.
    bool Load(const wchar_t* path);

    bool FindElement(const wchar_t* name = nullptr);
    bool FindChildElement(const wchar_t* name = nullptr);
    bool EnterElement();
    bool LeaveElement();
    void ResetMainPosition();

    std::wstring GetTagName(int position) const;
    std::wstring GetAttribute(int position, const wchar_t* name) const;
    std::wstring GetChildText(int position) const;

    int GetParentPosition() const { return m_parentPos; }
    int GetMainPosition() const { return m_mainPos; }
    int GetChildPosition() const { return m_childPos; }
    int GetNodeType() const { return m_nodeType; }

    const std::wstring& GetDocument() const { return m_text; }
    // What happened while loading and parsing, as a run of empty elements.
    const std::wstring& GetResult() const { return m_result; }
    unsigned GetDocFlags() const { return m_flags; }

    // The element tree, for inspection: records 1 .. GetRecordCount()-1.
    int GetRecordCount() const { return m_recordCount; }
    const XmlElemRecord* GetRecord(int position) const;

    static std::wstring UnescapeText(const wchar_t* text, int length, unsigned flags);
    static std::wstring EscapeText(const wchar_t* text, unsigned flags);
    static std::wstring GetDeclaredEncoding(const wchar_t* text, int length = -1);
    static void AddResult(std::wstring& result, const wchar_t* name, const wchar_t* value, unsigned flags,
                          int number, int number2);

private:
    int ParseElement(int parent, XmlTokenScan& scan);
    int NextMatch(int candidate, const wchar_t* name) const;
    void EndUnended(const void* stack, int from, int offset2);
    void LinkLastChild(int parent, int element);
    bool GrowTree(int size);
    bool ParseDocumentUnguarded();
    void Refuse();
    std::wstring GetAttributeUnguarded(int position, const wchar_t* name) const;
    std::wstring GetChildTextUnguarded(int position) const;
    static std::wstring GetDeclaredEncodingUnguarded(const wchar_t* text, int length);
    bool SetAttributeText(int position, const wchar_t* name, const wchar_t* value);
    bool validPosition(int position) const { return position > 0 && position < m_recordCount; }

    std::wstring m_text;
    std::wstring m_result;
    int m_parentPos;
    int m_mainPos;
    int m_childPos;
    int m_recordCount;
    int m_freeHead;
    int m_nodeType;
    int m_nodeOffset;
    int m_nodeLength;
    unsigned m_flags;
    XmlFileIo* m_file;
    XmlElemTree m_tree;
    bool m_outOfMemory;
};
