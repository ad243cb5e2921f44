/*
 * Holds one verdict on the device configuration file: judge keeps the reason
 * SystemStartPolicy::whyChangeable gives, with an empty reason meaning trusted, and allows turns
 * that verdict into a yes or a logged refusal.
 */
#include "DeviceFileTrust.h"

#include "CHVLog.h"
#include "SystemStartPolicy.h"

#include <utility>

DeviceFileTrust::DeviceFileTrust() : m_whyNot(L"the device configuration file was not judged") {}

DeviceFileTrust::DeviceFileTrust(std::wstring filePath, std::wstring whyNot)
    : m_filePath(std::move(filePath)), m_whyNot(std::move(whyNot))
{
}

DeviceFileTrust DeviceFileTrust::judge(const std::wstring& filePath)
{
    return DeviceFileTrust(filePath, SystemStartPolicy::whyChangeable(filePath, L"device configuration file", nullptr));
}

bool DeviceFileTrust::allows(const std::wstring& use) const
{
    if (trusted())
        return true;
    // A default-constructed verdict has no path, so the log names the file generically.
    const wchar_t* file = m_filePath.empty() ? L"the device configuration file" : m_filePath.c_str();
    gLog.log(L"DeviceFileTrust refused %s from %s: %s", use.c_str(), file, m_whyNot.c_str());
    return false;
}
