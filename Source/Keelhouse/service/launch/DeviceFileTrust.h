// Whether the device configuration file may drive what runs with the
// service's rights: the EC bytes it names, the hardware ids it hands to
// devcon, the programs it pairs with functions. The start-up judges the file
// once, by who may change it, and hands the verdict to whatever takes such
// values from the file.
#pragma once

#include <string>

class DeviceFileTrust {
public:
    // Never judged: nothing privileged is taken from the file.
    DeviceFileTrust();
    // WHY_NOT empty: only administrators can change FILE_PATH.
    DeviceFileTrust(std::wstring filePath, std::wstring whyNot);
    // FILE_PATH judged by its security and the folders on its way.
    static DeviceFileTrust judge(const std::wstring& filePath);

    bool trusted() const { return m_whyNot.empty(); }
    const std::wstring& filePath() const { return m_filePath; }
    const std::wstring& whyNot() const { return m_whyNot; }
    // True for a trusted file; otherwise one line naming the refused USE, and false.
    bool allows(const std::wstring& use) const;

private:
    std::wstring m_filePath;
    std::wstring m_whyNot;
};
