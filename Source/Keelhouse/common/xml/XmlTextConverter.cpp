/*
 * Maps an encoding name to a Windows code page and converts bytes in that code page to UTF-16
 * through MultiByteToWideChar. The name lookup folds ASCII capitals to lower case. It then
 * searches a fixed table of aliases through 155 chains, keyed by the sum of the characters and
 * built once on first use. XmlTextConverter holds the arguments of one conversion. Convert counts
 * when given no target and writes otherwise, so a caller can size a buffer with one call and fill
 * it with a second, with m_capacity carrying the room in and the produced length out.
 */
#include "XmlTextConverter.h"

#include <windows.h>

#include <cwchar>

namespace {

// One alias: the lower-case name compared after folding, and the code page handed to
// MultiByteToWideChar.
struct EncodingName {
    const wchar_t* name;
    int codePage;
};

// Lower-case encoding names and the code pages they select.
const EncodingName kEncodingNames[] = {
    {L"cp154", 154},
    {L"csptcp154", 154},
    {L"cyrillic-asian", 154},
    {L"pt154", 154},
    {L"ptcp154", 154},
    {L"codepage437", 437},
    {L"cp437", 437},
    {L"cspc8", 437},
    {L"cspc8codepage437", 437},
    {L"ibm437", 437},
    {L"asmo-708", 708},
    {L"dos-720", 720},
    {L"cp737", 737},
    {L"ibm737", 737},
    {L"cp775", 775},
    {L"cspc775baltic", 775},
    {L"ibm775", 775},
    {L"cp850", 850},
    {L"cspc850multilingual", 850},
    {L"ibm850", 850},
    {L"cp852", 852},
    {L"cspcp852", 852},
    {L"ibm852", 852},
    {L"cp853", 853},
    {L"cp855", 855},
    {L"csibm855", 855},
    {L"ibm855", 855},
    {L"cp857", 857},
    {L"csibm857", 857},
    {L"ibm857", 857},
    {L"ccsid00858", 858},
    {L"cp00858", 858},
    {L"cp858", 858},
    {L"ibm00858", 858},
    {L"pc-multilingual-850+euro", 858},
    {L"cp860", 860},
    {L"csibm860", 860},
    {L"ibm860", 860},
    {L"cp-is", 861},
    {L"cp861", 861},
    {L"csibm861", 861},
    {L"ibm861", 861},
    {L"cp862", 862},
    {L"cspc862latinhebrew", 862},
    {L"dos-862", 862},
    {L"ibm862", 862},
    {L"cp863", 863},
    {L"csibm863", 863},
    {L"ibm863", 863},
    {L"cp864", 864},
    {L"csibm864", 864},
    {L"ibm864", 864},
    {L"cp865", 865},
    {L"csibm865", 865},
    {L"ibm865", 865},
    {L"cp866", 866},
    {L"csibm866", 866},
    {L"ibm866", 866},
    {L"cp-gr", 869},
    {L"cp869", 869},
    {L"csibm869", 869},
    {L"ibm869", 869},
    {L"cp874", 874},
    {L"dos-874", 874},
    {L"iso-8859-11", 874},
    {L"tis-620", 874},
    {L"windows-874", 874},
    {L"cp932", 932},
    {L"csshiftjis", 932},
    {L"cswindows31j", 932},
    {L"ms932", 932},
    {L"ms_kanji", 932},
    {L"shifft_jis", 932},
    {L"shifft_jis-ms", 932},
    {L"shift-jis", 932},
    {L"shift_jis", 932},
    {L"sjis", 932},
    {L"sjis-ms", 932},
    {L"sjis-open", 932},
    {L"sjis-win", 932},
    {L"windows-31j", 932},
    {L"windows-932", 932},
    {L"x-ms-cp932", 932},
    {L"x-sjis", 932},
    {L"chinese", 936},
    {L"cn-gb", 936},
    {L"cp936", 936},
    {L"csgb2312", 936},
    {L"csgb231280", 936},
    {L"csiso58gb231280", 936},
    {L"gb2312", 936},
    {L"gb2312-80", 936},
    {L"gb231280", 936},
    {L"gb_2312-80", 936},
    {L"gbk", 936},
    {L"iso-ir-58", 936},
    {L"ms936", 936},
    {L"windows-936", 936},
    {L"cp949", 949},
    {L"csksc56011987", 949},
    {L"iso-ir-149", 949},
    {L"korean", 949},
    {L"ks-c-5601", 949},
    {L"ks-c5601", 949},
    {L"ks_c_5601", 949},
    {L"ks_c_5601-1987", 949},
    {L"ks_c_5601-1989", 949},
    {L"ks_c_5601_1987", 949},
    {L"ksc5601", 949},
    {L"ksc_5601", 949},
    {L"uhc", 949},
    {L"big5", 950},
    {L"big5-hkscs", 950},
    {L"cn-big5", 950},
    {L"cp950", 950},
    {L"csbig5", 950},
    {L"x-x-big5", 950},
    {L"cp1125", 1125},
    {L"cp1133", 1133},
    {L"ibm-cp1133", 1133},
    {L"cp1200", 1200},
    {L"ucs-2", 1200},
    {L"ucs-2le", 1200},
    {L"unicode", 1200},
    {L"utf-16", 1200},
    {L"utf-16le", 1200},
    {L"utf16", 1200},
    {L"utf16le", 1200},
    {L"cp1201", 1201},
    {L"ucs-2be", 1201},
    {L"unicodefffe", 1201},
    {L"utf-16be", 1201},
    {L"utf16be", 1201},
    {L"cp1250", 1250},
    {L"ms-ee", 1250},
    {L"windows-1250", 1250},
    {L"x-cp1250", 1250},
    {L"cp1251", 1251},
    {L"ms-cyrl", 1251},
    {L"windows-1251", 1251},
    {L"x-cp1251", 1251},
    {L"cp1252", 1252},
    {L"ms-ansi", 1252},
    {L"windows-1252", 1252},
    {L"x-ansi", 1252},
    {L"cp1253", 1253},
    {L"ms-greek", 1253},
    {L"windows-1253", 1253},
    {L"cp1254", 1254},
    {L"ms-turk", 1254},
    {L"windows-1254", 1254},
    {L"cp1255", 1255},
    {L"ms-hebr", 1255},
    {L"windows-1255", 1255},
    {L"cp1256", 1256},
    {L"ms-arab", 1256},
    {L"windows-1256", 1256},
    {L"cp1257", 1257},
    {L"winbaltrim", 1257},
    {L"windows-1257", 1257},
    {L"cp1258", 1258},
    {L"windows-1258", 1258},
    {L"cp1361", 1361},
    {L"johab", 1361},
    {L"csmacintosh", 10000},
    {L"mac", 10000},
    {L"macintosh", 10000},
    {L"x-mac-japanese", 10001},
    {L"x-mac-chinesetrad", 10002},
    {L"x-mac-korean", 10003},
    {L"x-mac-arabic", 10004},
    {L"x-mac-hebrew", 10005},
    {L"x-mac-greek", 10006},
    {L"x-mac-cyrillic", 10007},
    {L"x-mac-chinesesimp", 10008},
    {L"x-mac-romanian", 10010},
    {L"x-mac-ukrainian", 10017},
    {L"x-mac-thai", 10021},
    {L"x-mac-ce", 10029},
    {L"x-mac-icelandic", 10079},
    {L"x-mac-turkish", 10081},
    {L"x-mac-croatian", 10082},
    {L"cp12000", 12000},
    {L"utf-32", 12000},
    {L"utf-32le", 12000},
    {L"utf32", 12000},
    {L"utf32le", 12000},
    {L"cp12001", 12001},
    {L"utf-32be", 12001},
    {L"utf32be", 12001},
    {L"x-chinese-cns", 20000},
    {L"x-chinese_cns", 20000},
    {L"x-cp20001", 20001},
    {L"x-chinese-eten", 20002},
    {L"x_chinese-eten", 20002},
    {L"x-cp20003", 20003},
    {L"x-cp20004", 20004},
    {L"x-cp20005", 20005},
    {L"x-ia5", 20105},
    {L"x-ia5-german", 20106},
    {L"x-ia5-swedish", 20107},
    {L"x-ia5-norwegian", 20108},
    {L"ansi_x3.4-1968", 20127},
    {L"ansi_x3.4-1986", 20127},
    {L"ascii", 20127},
    {L"cp367", 20127},
    {L"csascii", 20127},
    {L"ibm367", 20127},
    {L"iso-ir-6", 20127},
    {L"iso-ir-6us", 20127},
    {L"iso646-us", 20127},
    {L"iso_646.irv:1991", 20127},
    {L"us", 20127},
    {L"us-ascii", 20127},
    {L"x-cp20261", 20261},
    {L"x-cp20269", 20269},
    {L"cskoi8r", 20866},
    {L"koi", 20866},
    {L"koi8", 20866},
    {L"koi8-r", 20866},
    {L"koi8r", 20866},
    {L"cseucpkdfmtjapanese", 20932},
    {L"euc-jp", 20932},
    {L"extended_unix_code_packed_format_for_japanese", 20932},
    {L"x-cp20936", 20936},
    {L"x-cp20949", 20949},
    {L"koi8-ru", 21866},
    {L"koi8-u", 21866},
    {L"cp819", 28591},
    {L"csisolatin1", 28591},
    {L"ibm819", 28591},
    {L"iso-8859-1", 28591},
    {L"iso-ir-100", 28591},
    {L"iso8859-1", 28591},
    {L"iso_8859-1", 28591},
    {L"iso_8859-1:1987", 28591},
    {L"l1", 28591},
    {L"latin1", 28591},
    {L"csisolatin2", 28592},
    {L"iso-8859-2", 28592},
    {L"iso-ir-101", 28592},
    {L"iso8859-2", 28592},
    {L"iso_8859-2", 28592},
    {L"iso_8859-2:1987", 28592},
    {L"l2", 28592},
    {L"latin2", 28592},
    {L"csisolatin3", 28593},
    {L"iso-8859-3", 28593},
    {L"iso-ir-109", 28593},
    {L"iso8859-3", 28593},
    {L"iso_8859-3", 28593},
    {L"iso_8859-3:1988", 28593},
    {L"l3", 28593},
    {L"latin3", 28593},
    {L"csisolatin4", 28594},
    {L"iso-8859-4", 28594},
    {L"iso-ir-110", 28594},
    {L"iso8859-4", 28594},
    {L"iso_8859-4", 28594},
    {L"iso_8859-4:1988", 28594},
    {L"l4", 28594},
    {L"latin4", 28594},
    {L"csisolatin5", 28595},
    {L"csisolatincyrillic", 28595},
    {L"cyrillic", 28595},
    {L"iso-8859-5", 28595},
    {L"iso-ir-144", 28595},
    {L"iso8859-5", 28595},
    {L"iso_8859-5", 28595},
    {L"iso_8859-5:1988", 28595},
    {L"arabic", 28596},
    {L"csisolatinarabic", 28596},
    {L"ecma-114", 28596},
    {L"iso-8859-6", 28596},
    {L"iso-ir-127", 28596},
    {L"iso8859-6", 28596},
    {L"iso_8859-6", 28596},
    {L"iso_8859-6:1987", 28596},
    {L"csisolatingreek", 28597},
    {L"ecma-118", 28597},
    {L"elot_928", 28597},
    {L"greek", 28597},
    {L"greek8", 28597},
    {L"iso-8859-7", 28597},
    {L"iso-ir-126", 28597},
    {L"iso8859-7", 28597},
    {L"iso_8859-7", 28597},
    {L"iso_8859-7:1987", 28597},
    {L"csisolatinhebrew", 28598},
    {L"hebrew", 28598},
    {L"iso-8859-8", 28598},
    {L"iso-ir-138", 28598},
    {L"iso8859-8", 28598},
    {L"iso_8859-8", 28598},
    {L"iso_8859-8:1988", 28598},
    {L"visual", 28598},
    {L"iso-8859-9", 28599},
    {L"iso-ir-148", 28599},
    {L"iso8859-9", 28599},
    {L"iso_8859-9", 28599},
    {L"iso_8859-9:1989", 28599},
    {L"l5", 28599},
    {L"latin5", 28599},
    {L"iso-8859-13", 28603},
    {L"iso8859-13", 28603},
    {L"iso-8859-15", 28605},
    {L"iso8859-15", 28605},
    {L"iso_8859-15", 28605},
    {L"l9", 28605},
    {L"latin-9", 28605},
    {L"latin9", 28605},
    {L"x-europa", 29001},
    {L"iso-8859-8-i", 38598},
    {L"iso8859-8-i", 38598},
    {L"logical", 38598},
    {L"iso-2022-jp", 50220},
    {L"_iso-2022-jp", 50221},
    {L"cp50221", 50221},
    {L"csiso2022jp", 50221},
    {L"iso-2022-jp-ms", 50221},
    {L"iso2022-jp-ms", 50221},
    {L"ms50221", 50221},
    {L"windows-50221", 50221},
    {L"_iso-2022-jp$sio", 50222},
    {L"csiso2022kr", 50225},
    {L"iso-2022-kr", 50225},
    {L"iso2022-kr", 50225},
    {L"x-cp50227", 50227},
    {L"cp51932", 51932},
    {L"ms51932", 51932},
    {L"windows-51932", 51932},
    {L"x-euc", 51932},
    {L"x-euc-jp", 51932},
    {L"euc-cn", 51936},
    {L"x-euc-cn", 51936},
    {L"cseuckr", 51949},
    {L"euc-kr", 51949},
    {L"hz-gb-2312", 52936},
    {L"gb18030", 54936},
    {L"iso-4873:1986", 54936},
    {L"x-iscii-de", 57002},
    {L"x-iscii-be", 57003},
    {L"x-iscii-ta", 57004},
    {L"x-iscii-te", 57005},
    {L"x-iscii-as", 57006},
    {L"x-iscii-or", 57007},
    {L"x-iscii-ka", 57008},
    {L"x-iscii-ma", 57009},
    {L"x-iscii-gu", 57010},
    {L"x-iscii-pa", 57011},
    {L"csunicode11utf7", 65000},
    {L"unicode-1-1-utf-7", 65000},
    {L"utf-7", 65000},
    {L"x-unicode-2-0-utf-7", 65000},
    {L"cp65001", 65001},
    {L"unicode-1-1-utf-8", 65001},
    {L"unicode-2-0-utf-8", 65001},
    {L"utf-8", 65001},
    {L"utf8", 65001},
    {L"x-unicode-2-0-utf-8", 65001},
    // EBCDIC names: IBM EBCDIC International
    {L"cp500", 500},
    {L"csibm500", 500},
    {L"ebcdic-cp-be", 500},
    {L"ebcdic-cp-ch", 500},
};

// Number of chains; chainOf spreads the table's names over them, so a lookup compares only the
// names of one chain.
const int kChains = 155;

// Sums the characters and takes the remainder: "utf8" gives 117 + 116 + 102 + 56 = 391, and 391 %
// 155 = 81. Anagrams land in the same chain, and the full compare in CodePageOfEncoding tells them
// apart.
int chainOf(const wchar_t* folded, size_t length)
{
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += folded[i];
    return static_cast<int>(sum % kChains);
}

// Chains of table indexes keyed by the sum of the folded name's characters.
struct EncodingChains {
    // First table index of each chain, or -1 for an empty chain.
    int head[kChains];
    // Next index in the same chain, one slot per table row, with -1 at the end.
    int next[sizeof kEncodingNames / sizeof kEncodingNames[0]];

    EncodingChains()
    {
        const int count = static_cast<int>(sizeof kEncodingNames / sizeof kEncodingNames[0]);
        for (int& h : head)
            h = -1;
        // Walking the table backwards and pushing each row at the head leaves every chain in table
        // order, so if two rows had the same name the earlier one would be found first.
        for (int i = count - 1; i >= 0; --i) {
            int c = chainOf(kEncodingNames[i].name, wcslen(kEncodingNames[i].name));
            next[i] = head[c];
            head[c] = i;
        }
    }
};

const EncodingChains& chains()
{
    // Built on the first call; a function-local static is initialised once, even when several
    // threads make the first call at the same time.
    static const EncodingChains table;
    return table;
}

} // namespace

// Folds the name into a local buffer, then walks only the one chain its character sum selects,
// comparing whole strings. Names of 100 or more characters are refused with -1 before folding.
int CodePageOfEncoding(const wchar_t* name)
{
    if (!name || !name[0])
        return 0;
    // The prefix test runs before folding, so it takes "UTF-32", "UTF-32BE" and "UTF-32LE" as
    // written, but leaves "utf-32" to the table, which maps it to 12000.
    if (wcsncmp(name, L"UTF-32", 6) == 0)
        return XML_CP_UTF32_OWN;
    size_t length = wcslen(name);
    if (length >= 100)
        return -1;
    // Room for 99 characters and the terminating NUL, which the length test above guarantees.
    wchar_t folded[100];
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = name[i];
        // Only ASCII capitals are folded. The table holds lower-case ASCII names, so "UTF-8"
        // becomes "utf-8" and finds 65001, while any other character must match as written.
        folded[i] = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    }
    folded[length] = 0;
    const EncodingChains& t = chains();
    // The sum is taken over the folded text, the same form the constructor summed, so "UTF8" and
    // "utf8" both reach chain 81.
    for (int i = t.head[chainOf(folded, length)]; i >= 0; i = t.next[i])
        if (wcscmp(kEncodingNames[i].name, folded) == 0)
            return kEncodingNames[i].codePage;
    return -1;
}

// Null encoding names become empty strings so the members are never null; the converter keeps only
// pointers, so the names and the source must outlive Convert.
XmlTextConverter::XmlTextConverter(const wchar_t* toEncoding, const wchar_t* fromEncoding, const void* source,
                                   int sourceLength, int capacity)
    : m_to(toEncoding ? toEncoding : L""), m_from(fromEncoding ? fromEncoding : L""), m_source(source),
      m_sourceLength(sourceLength), m_capacity(capacity), m_lossy(false)
{
}

// Decides the code page from m_from, then lets MultiByteToWideChar count or write. A null target
// forces a capacity of 0, which turns the call into a count of the UTF-16 units needed.
int XmlTextConverter::Convert(wchar_t* target)
{
    // Only the reading direction: bytes in a code page to UTF-16.
    if (!XmlIsUtf16Name(m_to) || !m_source || m_sourceLength <= 0) {
        // Any other target encoding, a missing source or a non-positive length yields 0 and also
        // resets the in-out capacity to 0.
        m_capacity = 0;
        return 0;
    }
    int codePage = CodePageOfEncoding(m_from);
    // An unknown name falls back to the ANSI code page instead of failing; an empty name already
    // gave 0, which is also CP_ACP.
    if (codePage < 0)
        codePage = CP_ACP;
    if (codePage == XML_CP_UTF32_OWN) {
        // a byte count whose NULs were removed is no sequence of 32-bit units
        m_capacity = 0;
        return 0;
    }
    // The byte count is passed explicitly, so the source needs no terminator and embedded NULs are
    // converted too. With a target, at most m_capacity units are written, and too little room
    // makes the call fail and return 0.
    int produced = MultiByteToWideChar(static_cast<UINT>(codePage), 0, static_cast<const char*>(m_source),
                                       m_sourceLength, target, target ? m_capacity : 0);
    if (produced < 0)
        produced = 0;
    // The produced length replaces the room given, so after a counting call m_capacity already
    // holds the size to allocate for the writing call.
    m_capacity = produced;
    return produced;
}

// This is an exact, case-sensitive compare, so "utf-16" and "UTF-16LE" do not count as the UTF-16
// target.
bool XmlIsUtf16Name(const wchar_t* name)
{
    return name && (wcscmp(name, L"UTF-16") == 0);
}
