// Fixtures of the configuration program's tests: a small device
// configuration file, the service's registry values and its named events.
#pragma once

#include "NamedObjectAs.h"
#include "NamedObjectTrust.h"
#include "QMReg.h"
#include "TestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

namespace cfg_test {

// A mouse click in the middle of a child window, as its own messages.
inline void click(HWND h)
{
    RECT rc;
    GetClientRect(h, &rc);
    LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    PostMessageW(h, WM_MOUSEMOVE, 0, at);
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(h, WM_LBUTTONUP, 0, at);
}

// One rectangle for every orientation: the test layouts fit a portrait
// screen as they stand.
inline std::string turns(const std::string& rect)
{
    std::string a;
    for (const char* angle : {"0", "90", "180", "270"})
        a += std::string(a.empty() ? "" : " ") + "Rect" + angle + "=\"" + rect + "\"";
    return a;
}

// Functions: 3 Fn (0x03), 5 Volume (0x05), 7 Screen Rotation (0x07),
// 12 NVIS (0x12, replaced by 5 without the switch). Buttons: 1 (normal
// default NVIS) and 2 (normal default Volume). One Style per resolution text.
inline std::string quillmarkXml(const std::string& model, const std::vector<std::string>& resolutions,
                                const std::string& normalIds = "3,99,5,12")
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quillmark ConfigurationVersion=\"9.8.7\">\n";
    x += " <Device ModelName=\"" + model + "\">\n  <Function>\n";
    x += "   <NormalFunctionIds>" + normalIds + "</NormalFunctionIds>\n";
    x += "   <WinLogonFunctionIds>5,7</WinLogonFunctionIds>\n   <FnFunctionIds>7,7</FnFunctionIds>\n  </Function>\n";
    x += "  <DeviceButton>\n";
    x += "   <Button Id=\"1\" ButtonEvent=\"0\"><NormalDefaultConfiguration FunctionId=\"12\" AppParameter=\"5\"/>"
         "<WinlogonDefaultConfiguration FunctionId=\"5\"/><FnDefaultConfiguration FunctionId=\"7\"/></Button>\n";
    x += "   <Button Id=\"2\" ButtonEvent=\"1\"><NormalDefaultConfiguration FunctionId=\"5\"/>"
         "<WinlogonDefaultConfiguration FunctionId=\"5\"/><FnDefaultConfiguration FunctionId=\"7\"/></Button>\n";
    x += "  </DeviceButton>\n  <ConfigurationUI>\n";
    for (const std::string& r : resolutions) {
        x += "   <Style ScreenResolution=\"" + r + "\" TextHeight=\"18\"><DeviceButton>"
             "<Button Id=\"1\" Rect0=\"10,10,100,60\" Shape=\"1\" Programable=\"1\"/>"
             "<Button Id=\"2\" Rect0=\"10,80,100,130\" Shape=\"1\" Programable=\"1\"/></DeviceButton>"
             "<Panel><FunctionInfo " + turns("200,10,600,100") + "/><FunctionTile " + turns("200,120,600,400") +
             " TileSize=\"96x96\"/>"
             "<WorkEnvironment " + turns("10,200,180,300") + "/></Panel>"
             "<ActionButton><OkButton " + turns("300,420,380,460") + "/><CancelButton " + turns("400,420,480,460") +
             "/><DefaultButton " + turns("500,420,580,460") + "/></ActionButton>"
             "<IndicatorLine><Line Id=\"1\" StartPoint0=\"0,35\" EndPoint0=\"300,35\"/></IndicatorLine></Style>\n";
    }
    x += "  </ConfigurationUI>\n </Device>\n <FunctionType>\n";
    x += "  <Function Id=\"3\" Name=\"Fn\" FunctionCode=\"0x03\"/>\n";
    x += "  <Function Id=\"5\" Name=\"Volume\" FunctionCode=\"0x05\" AppParameter=\"Up\"/>\n";
    x += "  <Function Id=\"7\" Name=\"Screen Rotation\" FunctionCode=\"0x07\" AppParameter=\"90 Degrees\"/>\n";
    x += "  <Function Id=\"10\" Name=\"Security\" FunctionCode=\"0x0A\"/>\n";
    x += "  <Function Id=\"12\" Name=\"NVIS Switch\" FunctionCode=\"0x12\" AppParameter=\"5\"/>\n";
    x += " </FunctionType>\n <DeviceButtonShapeType><ButtonShape Id=\"1\" Description=\"round\"/></DeviceButtonShapeType>\n";
    x += "</Quillmark>\n";
    return x;
}

// A function record as the configuration file gives it.
inline FuncData funcOf(DWORD id, DWORD code, const wchar_t* name, const wchar_t* parameter = L"")
{
    FuncData f;
    f.Id = id;
    f.FunctionCode = code;
    f.Name = name;
    f.AppParameter = parameter;
    return f;
}

inline bool setText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// A stored assignment: "<product>\<kind>\<Normal|Winlogon|Fn>\Button<id>",
// all four values.
inline bool store(HKEY root, const wchar_t* kind, DWORD wt, DWORD id, const FuncData& f)
{
    const wchar_t* names[] = {L"Normal", L"Winlogon", L"Fn"};
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\" + kind + L"\\" + names[wt] + L"\\Button" +
                       std::to_wstring(id);
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = setText(h, L"Name", f.Name) && setText(h, L"AppPath", f.AppPath) &&
              setText(h, L"AppParameter", f.AppParameter) &&
              RegSetValueExW(h, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&f.FunctionCode), 4) ==
                  ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

// What the service writes at its start: the device identity and the
// detection results, under the (test's) product key of the local machine.
inline bool writeServiceValues(const std::wstring& model, bool nvis)
{
    std::wstring product = QMReg::productKey();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (product + L"\\DetectFunction").c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (product + L"\\DeviceInfo").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = setText(key, L"ModelName", model) && setText(key, L"BoardVersion", L"B1") &&
              setText(key, L"BiosVersion", L"1.0") && setText(key, L"EcVersion", L"2.0");
    RegCloseKey(key);
    const wchar_t* names[] = {L"Scanner", L"NvisSwitch", L"NetworkSwitch", L"EETIPCAPTouch"};
    for (const wchar_t* name : names) {
        DWORD support = (std::wstring(name) == L"NvisSwitch") ? (nvis ? 1 : 0) : 1;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (product + L"\\DetectFunction\\" + name).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        ok = RegSetValueExW(key, L"Support", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&support), 4) ==
                 ERROR_SUCCESS && ok;
        RegCloseKey(key);
    }
    return ok;
}

// Stands in for the service's three named events: ready (manual reset, set)
// and the two configuration events (auto reset), with the service's
// descriptors: the system owns them, and interactive users get only what the
// program asks for.
class ServiceEvents {
public:
    ServiceEvents()
        : ready(kh_test::createEventAs(SERVICE_READY_EVENT_SDDL, L"Global\\Keelhouse_Ready_Event___", true, true)),
          refresh(
              kh_test::createEventAs(SERVICE_LISTENER_EVENT_SDDL, L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___")),
          update(kh_test::createEventAs(SERVICE_LISTENER_EVENT_SDDL, L"Global\\CTW_Event_Update_Setting___"))
    {
    }
    ~ServiceEvents()
    {
        for (HANDLE h : {ready, refresh, update})
            if (h)
                CloseHandle(h);
    }
    ServiceEvents(const ServiceEvents&) = delete;
    ServiceEvents& operator=(const ServiceEvents&) = delete;
    bool ok() const { return ready && refresh && update; }
    // What the service does when it stops.
    void stop() { ResetEvent(ready); }

    HANDLE ready, refresh, update;
};

// Copies the folder FROM with everything below it to TO.
inline bool copyTree(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((from + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = copyTree(from + L"\\" + name, to + L"\\" + name) && ok;
        else
            ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}

// Folder for screenshots and other test artefacts: build/artifacts.
inline std::wstring artifactsDir()
{
    std::wstring p = kh_test::windowsPathFromEnv(L"KH_BIN_DIR") + L"\\..\\artifacts";
    CreateDirectoryW(p.c_str(), nullptr);
    return p;
}

} // namespace cfg_test
