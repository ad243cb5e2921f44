/*
 * Opens an XML file and reads it as UTF-16 text after working out its encoding. Open measures the
 * file and checks its first 1,024 bytes for a byte-order mark from kMarks or a declared encoding.
 * ReadText then reads m_toRead bytes through ReadBlock and converts 8-bit text with
 * XmlTextConverter. Both append entries to m_result through CXmlDoc::AddResult and clear it on
 * entry.
 */
#include "XmlFileIo.h"

#include "CXmlDoc.h"
#include "XmlMemory.h"
#include "XmlTextConverter.h"

#include <windows.h>

#include <cstring>
#include <memory>

namespace {

struct Mark {
    unsigned char bytes[3];
    int length;
    const wchar_t* encoding;
    unsigned flag;
    int unitSize;
};

const Mark kMarks[] = {
    {{0xEF, 0xBB, 0xBF}, 3, L"UTF-8", XML_DOC_BOM_UTF8, 1},
    {{0xFF, 0xFE, 0}, 2, L"UTF-16LE", XML_DOC_BOM_UTF16LE, 2},
    {{0xFE, 0xFF, 0}, 2, L"UTF-16BE", XML_DOC_BOM_UTF16BE, 2},
};

const unsigned kMarkFlags = XML_DOC_BOM_UTF8 | XML_DOC_BOM_UTF16LE | XML_DOC_BOM_UTF16BE;

const wchar_t* orNull(const std::wstring& s)
{
    return s.empty() ? nullptr : s.c_str();
}

} // namespace

XmlFileIo::XmlFileIo(unsigned flags)
    : m_stream(nullptr), m_flags(flags), m_toRead(0), m_blockSize(16384), m_fileSize(0), m_offset(0), m_unitSize(1),
      m_unitsRead(0)
{
}

XmlFileIo::~XmlFileIo()
{
    if (m_stream)
        fclose(m_stream);
}

// The member is cleared before fclose so the destructor cannot close the stream a second time,
// even when closing fails.
void XmlFileIo::Close()
{
    if (!m_stream)
        return;
    FILE* stream = m_stream;
    m_stream = nullptr;
    if (fclose(stream) != 0)
        ReportFileError();
}

// Turns the last Windows error into a file_error entry carrying the system message and the error
// code. It always returns false, so failure paths can return its value directly.
bool XmlFileIo::ReportFileError()
{
    const DWORD code = GetLastError();
    wchar_t message[100] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                             100, nullptr);
    if (n == 0 || n >= 100)
        message[0] = 0;
    // System messages end in a line break; cutting at the first CR or LF keeps the entry's text on
    // one line.
    for (wchar_t* p = message; *p; ++p) {
        if (*p == L'\r' || *p == L'\n') {
            *p = 0;
            break;
        }
    }
    CXmlDoc::AddResult(m_result, L"file_error", message, 64 | 4, static_cast<int>(code), -1);
    return false;
}

bool XmlFileIo::Open(const wchar_t* path)
{
    m_result.clear();
    if (!path || !*path) {
        // the C runtime would stop the process on an empty path
        SetLastError(ERROR_PATH_NOT_FOUND);
        return ReportFileError();
    }
    const wchar_t* mode = (m_flags & XML_DOC_WRITE_FILE) ? ((m_flags & XML_DOC_APPEND) ? L"ab" : L"wb") : L"rb";
    m_stream = _wfopen(path, mode);
    if (!m_stream)
        return ReportFileError();
    m_unitSize = 1;
    if (_fseeki64(m_stream, 0, SEEK_END) != 0)
        return ReportFileError();
    const long long size = _ftelli64(m_stream);
    // Sizes above 0x7FFFFFFE are refused so that the size and all offsets fit in int.
    if (size < 0 || size > 0x7FFFFFFE) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return ReportFileError();
    }
    m_fileSize = static_cast<int>(size);
    rewind(m_stream);

    int markLength = 0;
    const int first = m_fileSize < 1024 ? m_fileSize : 1024;
    if (first > 0) {
        unsigned char bytes[1024];
        if (fread(bytes, 1, static_cast<size_t>(first), m_stream) != static_cast<size_t>(first))
            return ReportFileError();
        m_flags &= ~kMarkFlags;
        for (const Mark& mark : kMarks) {
            if (first >= mark.length && std::memcmp(bytes, mark.bytes, static_cast<size_t>(mark.length)) == 0) {
                m_flags |= mark.flag;
                m_encoding = mark.encoding;
                m_unitSize = mark.unitSize;
                markLength = mark.length;
                break;
            }
        }
        // Places the stream just after the mark, or back at the start when there is none, so
        // ReadText never returns mark bytes.
        if (_fseeki64(m_stream, markLength, SEEK_SET) != 0)
            return ReportFileError();
        if (!markLength) {
            // Without a mark, the sniffed bytes are decoded as UTF-8. The first pass counts output
            // units with a null target, and the second converts into a string of that size so
            // GetDeclaredEncoding can read a declaration.
            XmlTextConverter count(L"UTF-16", L"UTF-8", bytes, first);
            int length = count.Convert(nullptr);
            std::wstring text(static_cast<size_t>(length), L'\0');
            XmlTextConverter convert(L"UTF-16", L"UTF-8", bytes, first, length);
            text.resize(static_cast<size_t>(convert.Convert(length ? &text[0] : nullptr)));
            m_encoding = CXmlDoc::GetDeclaredEncoding(text.c_str(), static_cast<int>(text.size()));
        }
        // A file that starts with '<' and declares nothing is taken as UTF-8; otherwise the
        // encoding stays empty for ReadText to detect.
        if (m_encoding.empty() && bytes[0] == '<')
            m_encoding = L"UTF-8";
    }
    m_offset = (m_flags & XML_DOC_APPEND) ? m_fileSize : markLength;
    if (markLength)
        CXmlDoc::AddResult(m_result, L"bom", nullptr, 0, -1, -1);
    return true;
}

bool XmlFileIo::ReadBlock(void* buffer)
{
    size_t got = fread(buffer, 1, static_cast<size_t>(m_toRead), m_stream);
    if (got != static_cast<size_t>(m_toRead) && ferror(m_stream))
        return ReportFileError();
    const int bytes = static_cast<int>(got);
    // Units count whole characters of m_unitSize bytes. A trailing odd byte in UTF-16 is therefore
    // left out of the count, while m_offset still advances past it.
    int units = bytes / m_unitSize;
    m_offset += bytes;
    CXmlDoc::AddResult(m_result, L"read", orNull(m_encoding), 8 | 16, units, -1);

    int removed = 0;
    // Zero units are removed by compacting in place, e.g. units A 0 B become A B with removed 1,
    // and units then shrinks to match.
    if (m_unitSize == 2) {
        wchar_t* u = static_cast<wchar_t*>(buffer);
        int kept = 0;
        for (int i = 0; i < units; ++i)
            if (u[i] != 0)
                u[kept++] = u[i];
        removed = units - kept;
    } else {
        unsigned char* b = static_cast<unsigned char*>(buffer);
        int kept = 0;
        for (int i = 0; i < units; ++i)
            if (b[i] != 0)
                b[kept++] = b[i];
        removed = units - kept;
    }
    if (removed) {
        CXmlDoc::AddResult(m_result, L"nulls_removed", nullptr, 1, removed, -1);
        units -= removed;
    }
    if (m_unitSize == 2 && (m_flags & XML_DOC_BOM_UTF16BE)) {
        wchar_t* u = static_cast<wchar_t*>(buffer);
        // Big-endian units are byte-swapped after zero removal, e.g. 0x3C00 becomes 0x003C.
        for (int i = 0; i < units; ++i)
            u[i] = static_cast<wchar_t>(((u[i] & 0xFF) << 8) | ((u[i] >> 8) & 0xFF));
        CXmlDoc::AddResult(m_result, L"endian_swap", nullptr, 0, -1, -1);
    }
    m_unitsRead = units;
    return true;
}

// Each byte from 0x80 up is taken as a lead byte whose bits give its continuation count: 0xC3
// needs 1, 0xE2 needs 2, 0xF0 needs 3, and 0xF8 fails. Every continuation byte must be at least
// 0x80. A sequence cut off at the end of the buffer passes only when MORE says the file goes on.
// Empty input, a leading zero byte, or a zero byte after a character ends the check as success.
bool XmlFileIo::LooksLikeUtf8(const unsigned char* bytes, int length, bool more)
{
    if (length <= 0 || bytes[0] == 0)
        return true;
    int i = 0;
    while (i < length) {
        unsigned char b = bytes[i++];
        if (b >= 0x80) {
            int follow;
            if (!(b & 0x20))
                follow = 1;
            else if (!(b & 0x10))
                follow = 2;
            else if (!(b & 0x08))
                follow = 3;
            else
                return false;
            for (int k = 0; k < follow; ++k) {
                if (i >= length)
                    return more;
                if (bytes[i++] < 0x80)
                    return false;
            }
        }
        if (i < length && bytes[i] == 0)
            return true;
    }
    return true;
}

bool XmlFileIo::ReadText(std::wstring& target)
{
    m_result.clear();
    target.clear();
    if (m_toRead <= 0) {
        m_toRead = 0;
        CXmlDoc::AddResult(m_result, L"read", orNull(m_encoding), 8 | 16, 0, -1);
        return true;
    }
    const int remaining = m_fileSize - m_offset;
    if (m_toRead >= remaining)
        m_toRead = remaining < 0 ? 0 : remaining;

    if (m_flags & (XML_DOC_BOM_UTF16LE | XML_DOC_BOM_UTF16BE)) {
        const int units = m_toRead / 2;
        // one spare unit holds an odd last byte
        target.resize(static_cast<size_t>(units) + units / 100 + 1);
        // UTF-16 text is read straight into TARGET's buffer, which is then trimmed to the units
        // kept, or emptied on failure.
        bool ok = ReadBlock(&target[0]);
        target.resize(ok ? static_cast<size_t>(m_unitsRead) : 0);
        return ok;
    }

    std::unique_ptr<unsigned char, void (*)(void*)> buffer(
        static_cast<unsigned char*>(XmlAlloc(static_cast<size_t>(m_toRead) + 1)), XmlFree);
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ReportFileError();
    }
    if (!ReadBlock(buffer.get()))
        return false;
    if (m_encoding.empty()) {
        // MORE tells whether bytes remain after this block, so a character split at the block edge
        // does not fail detection. On failure m_encoding stays empty.
        if (LooksLikeUtf8(buffer.get(), m_unitsRead, m_offset < m_fileSize)) {
            m_encoding = L"UTF-8";
            CXmlDoc::AddResult(m_result, L"read", L"UTF-8", 8 | 32, -1, -1);
        }
        CXmlDoc::AddResult(m_result, L"utf8_detection", nullptr, 0, -1, -1);
    }
    XmlTextConverter count(L"UTF-16", m_encoding.c_str(), buffer.get(), m_unitsRead);
    const int length = count.Convert(nullptr);
    // When the count is zero or less, TARGET stays empty. Otherwise it gets slack for the
    // conversion and is then shrunk to the units produced, or to 0 if that number is negative.
    if (length > 0) {
        target.resize(static_cast<size_t>(length) + length / 100);
        XmlTextConverter convert(L"UTF-16", m_encoding.c_str(), buffer.get(), m_unitsRead, length);
        const int produced = convert.Convert(&target[0]);
        target.resize(static_cast<size_t>(produced > 0 ? produced : 0));
    }
    CXmlDoc::AddResult(m_result, L"converted_to", L"UTF-16", 8 | 16, static_cast<int>(target.size()), -1);
    return true;
}
