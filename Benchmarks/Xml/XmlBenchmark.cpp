// Loads and parses a device configuration file of about 100 KB and a
// generated one of about 10 MB with CXmlDoc, and reads the same files with
// Windows' XmlLite reader in the same run; prints MB/s, allocations per load
// and the ratio. Not a test: figures depend on the machine.
#include "CXmlDoc.h"
#include "DeviceConfigText.h"
#include "TestSupport.h"
#include "XmlMemory.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Counts every call of the replaced operator new below, across the whole process; measureOurs
// reads it before and after its rounds.
volatile LONG gNewCount = 0;

} // namespace

// Counts the standard library's allocations of our side.
void* operator new(size_t size)
{
    // A request for 0 bytes takes 1, so each call returns a distinct pointer; a failed malloc
    // throws as operator new must.
    InterlockedIncrement(&gNewCount);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

// The sized form ignores the size, since every block comes from malloc.
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

// The reader allocates through this, so its allocations can be counted.
class CountingMalloc : public IMalloc {
public:
    // Counts Alloc and Realloc calls only; Free is not counted.
    LONG count = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on measureXmlLite's stack and outlives every reader made with it, so no
    // reference count is kept and Release never returns 0.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override
    {
        ++count;
        return CoTaskMemAlloc(size);
    }
    void* STDMETHODCALLTYPE Realloc(void* p, SIZE_T size) override
    {
        ++count;
        return CoTaskMemRealloc(p, size);
    }
    void STDMETHODCALLTYPE Free(void* p) override { CoTaskMemFree(p); }
    // -1 from GetSize and DidAlloc says the size and the owner are not known.
    SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}
};

// CreateXmlReader's signature, looked up at run time; the third argument is the allocator the
// reader uses.
typedef HRESULT(WINAPI* CreateXmlReaderFn)(REFIID, void**, IMalloc*);

double seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

struct Figures {
    double mbPerSecond = 0;
    double allocationsPerLoad = 0;
    long elements = 0;
    bool ok = false;
};

// Each round loads the file into a new document, so every allocation of a load is counted each
// time: 250,000 counted over 100 rounds give 2500 per load.
Figures measureOurs(const std::wstring& path, double megabytes, int rounds)
{
    Figures f;
    LONG news = gNewCount;
    long allocations = XmlAllocationCount();
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    for (int i = 0; i < rounds; ++i) {
        CXmlDoc doc;
        f.ok = doc.Load(path.c_str());
        // One less than GetRecordCount; wmain requires this count to equal the reader's element
        // count. Both it and ok come from the last round.
        f.elements = doc.GetRecordCount() - 1;
    }
    QueryPerformanceCounter(&b);
    // With 0.1 MB, 100 rounds and 0.5 s the figure is 20 MB/s.
    f.mbPerSecond = megabytes * rounds / seconds(a, b);
    f.allocationsPerLoad =
        static_cast<double>((gNewCount - news) + (XmlAllocationCount() - allocations)) / rounds;
    return f;
}

// The parse alone: the text is in memory and one document is reused, so
// that its text buffer and tree are allocated once.
Figures measureParse(const std::wstring& text, double megabytes, int rounds)
{
    // Allocations are not counted here, since the buffers are made before the timing starts.
    Figures f;
    CXmlDoc doc;
    doc.SetDocument(text.c_str());
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    for (int i = 0; i < rounds; ++i) {
        f.ok = doc.ParseDocument();
        f.elements = doc.GetRecordCount() - 1;
    }
    QueryPerformanceCounter(&b);
    f.mbPerSecond = megabytes * rounds / seconds(a, b);
    return f;
}

Figures measureXmlLite(CreateXmlReaderFn create, const std::wstring& path, double megabytes, int rounds)
{
    Figures f;
    CountingMalloc counting;
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    for (int i = 0; i < rounds; ++i) {
        IStream* stream = nullptr;
        IXmlReader* reader = nullptr;
        // A failure returns Figures with mbPerSecond 0 and ok false, so the batch never wins and
        // wmain reports the failure.
        if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                          nullptr, &stream)))
            return f;
        if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), &counting))) {
            stream->Release();
            return f;
        }
        long elements = 0;
        HRESULT hr = reader->SetInput(stream);
        XmlNodeType type;
        // The loop ends on S_FALSE at the end of the input or on an error; a failed SetInput skips
        // it. Only S_FALSE counts as a good read.
        while (hr == S_OK && (hr = reader->Read(&type)) == S_OK)
            if (type == XmlNodeType_Element)
                ++elements;
        f.ok = hr == S_FALSE;
        f.elements = elements;
        reader->Release();
        stream->Release();
    }
    QueryPerformanceCounter(&b);
    f.mbPerSecond = megabytes * rounds / seconds(a, b);
    f.allocationsPerLoad = static_cast<double>(counting.count) / rounds;
    return f;
}

std::string utf8(const std::wstring& w)
{
    // The first call asks only for the byte count; the second fills the string of that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

} // namespace

int wmain()
{
    // COM is set up before any stream or reader is made, and CoUninitialize at the end pairs with
    // it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The reader is loaded at run time, so that its absence is reported and ends the program with
    // 1.
    HMODULE xmllite = LoadLibraryW(L"xmllite.dll");
    CreateXmlReaderFn create =
        xmllite ? reinterpret_cast<CreateXmlReaderFn>(reinterpret_cast<void*>(GetProcAddress(xmllite, "CreateXmlReader")))
                : nullptr;
    if (!create) {
        std::printf("xmllite.dll or CreateXmlReader not found (error %lu)\n", GetLastError());
        return 1;
    }
    kh_test::ScratchDir dir(L"xmlbench");
    struct Input {
        const wchar_t* name;
        int devices;
        int rounds;
    } inputs[] = {{L"device configuration", 14, 100}, {L"generated", 1450, 2}};
    int status = 0;
    for (const Input& in : inputs) {
        const std::wstring text = kh_test::deviceConfigText(in.devices);
        const std::string bytes = utf8(text);
        // The same file is written over for each input.
        const std::wstring path = dir.file(L"bench.xml");
        if (!kh_test::writeFileBytes(path, bytes)) {
            std::printf("cannot write %ls\n", path.c_str());
            return 1;
        }
        // A megabyte here is 1,048,576 bytes.
        const double mb = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
        // one warm-up each, so that both read from the file cache
        measureOurs(path, mb, 1);
        measureXmlLite(create, path, mb, 1);
        // the best of five batches, taken in turns, so that a busy moment
        // of the machine weighs on neither side alone
        Figures ours, lite, parse;
        // Figures start at 0 MB/s, so the first batch always replaces them; ok, elements and
        // allocations come from the fastest batch of each side.
        for (int batch = 0; batch < 5; ++batch) {
            Figures o = measureOurs(path, mb, in.rounds);
            Figures l = measureXmlLite(create, path, mb, in.rounds);
            Figures p = measureParse(text, mb, in.rounds);
            if (o.mbPerSecond > ours.mbPerSecond)
                ours = o;
            if (l.mbPerSecond > lite.mbPerSecond)
                lite = l;
            if (p.mbPerSecond > parse.mbPerSecond)
                parse = p;
        }
        std::printf("%ls file, %.0f KB, %ld elements, best of 5 batches of %d loads\n", in.name,
                    bytes.size() / 1024.0, ours.elements, in.rounds);
        std::printf("  CXmlDoc::Load   %8.1f MB/s  %10.1f allocations per load%s\n", ours.mbPerSecond,
                    ours.allocationsPerLoad, ours.ok ? "" : "  (FAILED)");
        std::printf("  parse alone     %8.1f MB/s (text in memory, document reused)\n", parse.mbPerSecond);
        std::printf("  XmlLite reader  %8.1f MB/s  %10.1f allocations per load%s (%ld elements)\n",
                    lite.mbPerSecond, lite.allocationsPerLoad, lite.ok ? "" : "  (FAILED)", lite.elements);
        // A reader that never ran prints a ratio of 0 instead of dividing by zero.
        std::printf("  ratio CXmlDoc / XmlLite: %.2f\n", lite.mbPerSecond > 0 ? ours.mbPerSecond / lite.mbPerSecond : 0.0);
        // The run fails if either side failed or their element counts differ.
        if (!ours.ok || !lite.ok || ours.elements != lite.elements)
            status = 1;
    }
    // Released only after every reader has been released in measureXmlLite.
    FreeLibrary(xmllite);
    CoUninitialize();
    return status;
}
