/*
 * Builds the synthetic firmware pieces. MakeNvramBlock lays out a 16-byte header and 320 data
 * bytes, and MakeImage places that block into an image otherwise filled with 0xFF. MakeNvramEntry
 * makes a type-240 SMBIOS entry giving the block's address and its 336-byte size. MakeSmbiosTable
 * packs entries into raw SMBIOS data behind an 8-byte header.
 */
#include "SyntheticRom.h"

#include <cstring>

namespace {

const BYTE kHeaderGuid[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x93, 0xCA, 0x87, 0x4A,
                              0x84, 0xE9, 0xD4, 0x4C, 0x3A, 0x3E, 0xE9, 0xC7};

void putDword(BYTE* p, DWORD v)
{
    memcpy(p, &v, sizeof v);
}

void putText(BYTE* p, const std::string& text, size_t room)
{
    memset(p, 0, room);
    // Texts are cut to room and zero-padded; a text that fills its room, such as a 16-character
    // model, has no terminating zero.
    memcpy(p, text.data(), text.size() < room ? text.size() : room);
}

} // namespace

std::vector<BYTE> MakeNvramBlock(const NvramBlock& block)
{
    std::vector<BYTE> b(16 + 320, 0);
    memcpy(b.data(), kHeaderGuid, sizeof kHeaderGuid);
    BYTE* data = b.data() + 16;
    // Only the first 256 data bytes take the fill; the texts occupy the last 64 (256 to 319).
    memset(data, block.fill, 256);
    putDword(data + 4, 0x5648494E);  // 'NIHV'
    putDword(data + 16, 0x494E5648); // 'HVNI'
    putText(data + 48, block.model, 16);
    putText(data + 256, block.version, 32);
    putText(data + 288, block.tail, 16);
    putText(data + 304, block.date, 16);
    return b;
}

std::vector<BYTE> MakeImage(size_t size, size_t offset, const NvramBlock& block)
{
    std::vector<BYTE> image(size, 0xFF);
    std::vector<BYTE> b = MakeNvramBlock(block);
    // Bytes past the end of the image are dropped, so a block placed near the end is cut and one
    // placed beyond it writes nothing.
    for (size_t i = 0; i < b.size() && offset + i < size; ++i)
        image[offset + i] = b[i];
    return image;
}

SmbiosEntry MakeNvramEntry(DWORD address, DWORD anchor)
{
    SmbiosEntry e;
    e.type = 240;
    // 19 formatted bytes give a structure length of 23; bytes 15 to 18 stay zero.
    e.formatted.assign(19, 0);
    putDword(e.formatted.data(), anchor);
    e.formatted[4] = 0x42;            // checksum
    // 336 is the whole block from MakeNvramBlock, header included.
    putDword(e.formatted.data() + 5, 336);
    e.formatted[9] = 1;               // version 1.0
    e.formatted[10] = 0;
    putDword(e.formatted.data() + 11, address);
    return e;
}

std::vector<BYTE> MakeSmbiosTable(const std::vector<SmbiosEntry>& entries)
{
    std::vector<BYTE> table;
    WORD handle = 0;
    auto add = [&](const SmbiosEntry& e) {
        table.push_back(e.type);
        // The length counts the 4-byte head plus the formatted bytes, so a type-0 entry with 14
        // formatted bytes gets 18. Handles are little-endian and numbered from 0 in order, with
        // the type-127 end taking the last one.
        table.push_back(static_cast<BYTE>(4 + e.formatted.size()));
        table.push_back(static_cast<BYTE>(handle & 0xFF));
        table.push_back(static_cast<BYTE>(handle >> 8));
        ++handle;
        table.insert(table.end(), e.formatted.begin(), e.formatted.end());
        for (const std::string& s : e.strings) {
            table.insert(table.end(), s.begin(), s.end());
            table.push_back(0);
        }
        // Each string ends in a zero and the set ends in one more; with no strings the structure
        // still ends with two zeros.
        if (e.strings.empty())
            table.push_back(0);
        table.push_back(0);
    };
    for (const SmbiosEntry& e : entries)
        add(e);
    add(SmbiosEntry{127, {}, {}});
    // The header holds SMBIOS version 3.4 in bytes 1 and 2 and the table length in bytes 4 to 7,
    // as in the system's raw SMBIOS data layout.
    std::vector<BYTE> raw(8 + table.size(), 0);
    raw[1] = 3;
    raw[2] = 4;
    putDword(raw.data() + 4, static_cast<DWORD>(table.size()));
    if (!table.empty())
        memcpy(raw.data() + 8, table.data(), table.size());
    return raw;
}
