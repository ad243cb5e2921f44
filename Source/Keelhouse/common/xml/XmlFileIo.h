// One file being read into a document: byte-order mark, declared encoding,
// UTF-8 detection and conversion to UTF-16, with the events of reading.
#pragma once

#include <cstdio>
#include <string>

class XmlFileIo {
public:
    explicit XmlFileIo(unsigned flags);
    ~XmlFileIo();
    XmlFileIo(const XmlFileIo&) = delete;
    XmlFileIo& operator=(const XmlFileIo&) = delete;

    bool Open(const wchar_t* path);
    // Reads m_toRead bytes from m_offset as UTF-16 text into TARGET.
    bool ReadText(std::wstring& target);
    // Reads m_toRead bytes into BUFFER (room for at least that many bytes).
    bool ReadBlock(void* buffer);
    // Records "file_error" with the last system error; always false.
    bool ReportFileError();
    void Close();

    // Passes when BYTES (LENGTH) can be UTF-8; a cut sequence passes only
    // when MORE of the file follows.
    static bool LooksLikeUtf8(const unsigned char* bytes, int length, bool more);

    FILE* m_stream;
    unsigned m_flags;
    int m_toRead;
    int m_blockSize;
    int m_fileSize;
    int m_offset;
    int m_unitSize;
    int m_unitsRead;
    std::wstring m_result;
    std::wstring m_encoding;
};
