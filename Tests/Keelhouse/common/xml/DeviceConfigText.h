// A device configuration text as the product ships it: function types,
// button shapes and DEVICES device entries with their screen layouts.
// Shared by the mutation test and the XML benchmark.
#pragma once

#include <string>

namespace kh_test {

inline std::wstring deviceConfigText(int devices)
{
    const wchar_t* const functionNames[] = {
        L"Volume Up", L"Volume Down", L"Mute", L"Brightness Up", L"Brightness Down", L"Screen Rotation",
        L"Smart Arrow", L"Ctrl+Alt+Del", L"Hot Key", L"Scanner", L"Wi-Fi &amp; Bluetooth", L"NVIS",
        L"UHF RFID Read", L"Touch Screen", L"Camera", L"Customize"};
    std::wstring t;
    t += L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    t += L"<!-- Button configuration of the tablet family. Do not edit by hand. -->\r\n";
    t += L"<Quillmark ConfigurationVersion=\"2.7.0.14\">\r\n";
    t += L"  <FunctionType>\r\n";
    for (int i = 0; i < 16; ++i) {
        std::wstring id = std::to_wstring(i + 1);
        t += L"    <Function Id=\"" + id + L"\" Name=\"" + functionNames[i] + L"\" Description=\"" +
             functionNames[i] + L" of the device\" FunctionCode=\"0x" + std::to_wstring(10 + i) +
             L"\" AppPath=\"%InstallPath%\\Tools\\Tool" + id + L".exe\" AppParameter=\"/mode " + id +
             L"\" BlueIcon=\"Blue\\F" + id + L".png\" OrangeIcon=\"Orange\\F" + id + L".png\" PurpleIcon=\"Purple\\F" +
             id + L".png\"/>\r\n";
    }
    t += L"  </FunctionType>\r\n";
    t += L"  <DeviceButtonShapeType>\r\n";
    for (int i = 1; i <= 4; ++i)
        t += L"    <ButtonShape Id=\"" + std::to_wstring(i) + L"\" Description=\"Shape " + std::to_wstring(i) +
             L"\"/>\r\n";
    t += L"  </DeviceButtonShapeType>\r\n";
    for (int d = 0; d < devices; ++d) {
        std::wstring model = L"QT-" + std::to_wstring(100 + d);
        t += L"  <Device ModelName=\"" + model + L"\" BoardVersion=\"" + std::to_wstring(d % 3) +
             L"\" BiosVersion=\"\" ECVersion=\"\">\r\n";
        t += L"    <Function>\r\n";
        t += L"      <NormalFunctionIds>1,2,3,4,5,6,7,9,10,11,12,13,14,15,16</NormalFunctionIds>\r\n";
        t += L"      <WinLogonFunctionIds>1,2,3,4,5,8</WinLogonFunctionIds>\r\n";
        t += L"      <FnFunctionIds>1,2,4,5,6</FnFunctionIds>\r\n";
        t += L"    </Function>\r\n";
        t += L"    <DeviceButton>\r\n";
        for (int b = 1; b <= 6; ++b) {
            std::wstring id = std::to_wstring(b);
            t += L"      <Button Id=\"" + id + L"\" ButtonEvent=\"" + std::to_wstring(b * 2) + L"\"" +
                 (b > 4 ? L" Dedicated=\"1\" EcAddress=\"0x" + std::to_wstring(40 + b) + L"\" BitNumber=\"" + id + L"\""
                        : L"") +
                 L">\r\n";
            t += L"        <NormalDefaultConfiguration FunctionId=\"" + id + L"\" AppPath=\"\" AppParameter=\"\"/>\r\n";
            t += L"        <WinlogonDefaultConfiguration FunctionId=\"8\" AppPath=\"\" AppParameter=\"\"/>\r\n";
            t += L"        <FnDefaultConfiguration FunctionId=\"" + std::to_wstring(b % 5 + 1) +
                 L"\" AppPath=\"C:\\Program Files\\Vendor\\app.exe\" AppParameter=\"-x &quot;y&quot;\"/>\r\n";
            t += L"      </Button>\r\n";
        }
        t += L"    </DeviceButton>\r\n";
        t += L"    <ConfigurationUI>\r\n";
        const wchar_t* const resolutions[] = {L"1920x1080", L"1280x800"};
        for (const wchar_t* res : resolutions) {
            t += L"      <Style ScreenResolution=\"" + std::wstring(res) + L"\" TextHeight=\"18\">\r\n";
            t += L"        <DeviceButton>\r\n";
            for (int b = 1; b <= 6; ++b)
                t += L"          <Button Id=\"" + std::to_wstring(b) + L"\" Rect0=\"" + std::to_wstring(40 + b * 90) +
                     L",20," + std::to_wstring(110 + b * 90) + L",90\" Shape=\"" + std::to_wstring(b % 4 + 1) +
                     L"\" Programable=\"1\" TextHeight=\"\" ExcludeFunctionIds=\"8,15\"/>\r\n";
            t += L"        </DeviceButton>\r\n";
            t += L"        <Panel>\r\n";
            t += L"          <FunctionInfo Rect0=\"40,120,900,300\" Rect90=\"40,120,700,300\" "
                 L"Rect180=\"40,120,900,300\" Rect270=\"40,120,700,300\" TextHeight=\"20\"/>\r\n";
            t += L"          <FunctionTile Rect0=\"40,320,900,700\" Rect90=\"40,320,700,1000\" "
                 L"Rect180=\"40,320,900,700\" Rect270=\"40,320,700,1000\" TileSize=\"120x120\" TextHeight=\"\"/>\r\n";
            t += L"          <WorkEnvironment Rect0=\"920,120,1880,300\" Rect90=\"40,1020,700,1200\" "
                 L"Rect180=\"920,120,1880,300\" Rect270=\"40,1020,700,1200\"/>\r\n";
            t += L"        </Panel>\r\n";
            t += L"        <ActionButton>\r\n";
            t += L"          <OkButton Rect0=\"1500,980,1640,1040\" Rect90=\"300,1700,440,1760\" "
                 L"Rect180=\"1500,980,1640,1040\" Rect270=\"300,1700,440,1760\"/>\r\n";
            t += L"          <CancelButton Rect0=\"1660,980,1800,1040\" Rect90=\"460,1700,600,1760\" "
                 L"Rect180=\"1660,980,1800,1040\" Rect270=\"460,1700,600,1760\"/>\r\n";
            t += L"          <DefaultButton Rect0=\"40,980,180,1040\" Rect90=\"40,1700,180,1760\" "
                 L"Rect180=\"40,980,180,1040\" Rect270=\"40,1700,180,1760\" TextHeight=\"16\"/>\r\n";
            t += L"        </ActionButton>\r\n";
            t += L"        <IndicatorLine>\r\n";
            for (int l = 1; l <= 3; ++l)
                t += L"          <Line Id=\"" + std::to_wstring(l) + L"\" StartPoint0=\"" + std::to_wstring(l * 100) +
                     L",90\" EndPoint0=\"" + std::to_wstring(l * 100) + L",120\"/>\r\n";
            t += L"        </IndicatorLine>\r\n";
            t += L"        <Text>\r\n";
            t += L"          <TextDescription Id=\"1\" Content=\"Press &amp; hold for Fn\" Rect0=\"40,940,600,970\" "
                 L"Rect90=\"40,1660,600,1690\" Rect180=\"40,940,600,970\" Rect270=\"40,1660,600,1690\"/>\r\n";
            t += L"        </Text>\r\n";
            t += L"      </Style>\r\n";
        }
        t += L"    </ConfigurationUI>\r\n";
        t += L"  </Device>\r\n";
    }
    t += L"</Quillmark>\r\n";
    return t;
}

} // namespace kh_test
