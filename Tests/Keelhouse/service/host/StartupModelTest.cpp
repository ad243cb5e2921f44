// The start-up steps that fill the registry and the device model, run in
// this process against a private simulated device and product key.
#include "CQMXml.h"
#include "DetectFunction.h"
#include "GloabInit.h"
#include "HvnSimState.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kh_model_test;

namespace {

class StartupModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring name = L"khstartup_" + std::to_wstring(GetCurrentProcessId());
        SetEnvironmentVariableW(L"HVNSIM_NAME", name.c_str());
        ASSERT_TRUE(state.open(name));
    }
    void setModel(const char* model)
    {
        state.lock();
        memset(state.shared()->model, 0, hvnsim::TEXT_MAX);
        strcpy(state.shared()->model, model);
        state.unlock();
    }
    TestProductKey product{L"startup"};
    hvnsim::State state;
};

} // namespace

TEST_F(StartupModelTest, SimulatedDeviceGetsItsIdentityModelAndSettings)
{
    setModel("QM-T10");
    ASSERT_TRUE(initDeviceInfo());
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, product.key() + L"\\DeviceInfo", L"ModelName"), L"QM-T10");
    EXPECT_NE(rawText(HKEY_LOCAL_MACHINE, product.key() + L"\\DeviceInfo", L"EcVersion"), L"<missing>");

    ASSERT_TRUE(initQMXml());
    CQMXml& model = CQMXml::getInstance();
    EXPECT_EQ(model.m_deviceButtons.size(), 6u);
    // Nothing detected yet: the scanner default moves to its replacement.
    adjustQMXml();
    EXPECT_EQ(model.m_deviceButtons[4]->DefaultConfigurations[WT_NORMAL].FunctionId, 14u);
    EXPECT_EQ(parseFunctionIds(model.m_normalFunctionIds).size(), 22u);

    ASSERT_TRUE(initQMSettings());
    std::wstring settings = product.key() + L"\\Settings";
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, settings, L"SettingBased"), L"Device");
    EXPECT_TRUE(rawValueExists(HKEY_LOCAL_MACHINE, settings, L"themeMode"));
    EXPECT_FALSE(rawValueExists(HKEY_LOCAL_MACHINE, settings, L"SecurityButtonProgramable"));
    EXPECT_EQ(std::wstring(gQMSettings.settingBased), L"Device");
}

// Reads the start can do without leave their field empty, but never
// silently: each failed device-library call leaves its line.
TEST_F(StartupModelTest, FailedIdentityReadsAreLoggedAndTheStartGoesOn)
{
    struct Case {
        hvnsim::Op op;
        const wchar_t* line;
    };
    const Case cases[] = {
        {hvnsim::OP_NVRAM, L"initDeviceInfo HvnApi_Read_NVRAM fail"},
        {hvnsim::OP_BIOS, L"initDeviceInfo HvnApi_BiosVersion fail"},
        {hvnsim::OP_ECVERSION, L"initDeviceInfo HvnApi_ECVersion fail"},
    };
    setModel("QM-T10");
    for (const Case& c : cases) {
        SCOPED_TRACE(hvnsim::opName(c.op));
        state.lock();
        state.shared()->failMask = 1u << c.op;
        state.unlock();
        LogMark mark;
        EXPECT_TRUE(initDeviceInfo());
        EXPECT_TRUE(mark.has(c.line));
        EXPECT_EQ(std::wstring(gDeviceInfo->modelName), L"QM-T10");
    }
    state.lock();
    state.shared()->failMask = 0;
    state.unlock();
    LogMark clean;
    EXPECT_TRUE(initDeviceInfo());
    EXPECT_FALSE(clean.hasPrefix(L"initDeviceInfo HvnApi_"));
}

TEST_F(StartupModelTest, AnUnconfiguredModelStopsTheStart)
{
    setModel("ZZ-9");
    ASSERT_TRUE(initDeviceInfo());
    LogMark mark;
    EXPECT_FALSE(initQMXml());
    EXPECT_TRUE(mark.has(L"initQMXml CQMXml load fail."));
    EXPECT_TRUE(CQMXml::getInstance().m_deviceButtons.empty());
}

// What the probes find is written under "DetectFunction"; results of an
// earlier start do not survive, and the network switch needs both the
// firmware's hardware bit and the EC's function bit.
TEST_F(StartupModelTest, DetectionRecordsWhatTheHardwareHas)
{
    struct Case {
        const char* what;
        BYTE nvramFlags, ecNetwork, ecNvis;
        DWORD networkSwitch, nvisSwitch;
    };
    const Case cases[] = {
        {"no network-switch hardware", 0x00, 0x20, 0x01, 0, 1},
        {"hardware but no EC function", 0x40, 0x00, 0x00, 0, 0},
        {"hardware and EC function", 0x40, 0x20, 0x00, 1, 0},
    };
    setModel("QM-T10");
    ASSERT_TRUE(initDeviceInfo());
    ASSERT_TRUE(initQMXml());
    const std::wstring detect = product.key() + L"\\DetectFunction";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD stale = 1;
        ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, detect + L"\\Stale", L"Support", REG_DWORD, &stale, sizeof stale));
        state.lock();
        state.shared()->nvram[0xE1] = c.nvramFlags;
        state.shared()->ecRam[0x36] = c.ecNetwork;
        state.shared()->ecRam[0x60] = c.ecNvis;
        state.unlock();
        DetectFunction::detectFunctions(CQMXml::getInstance());
        EXPECT_FALSE(rawKeyExists(HKEY_LOCAL_MACHINE, detect + L"\\Stale"));
        for (auto& expected : {std::make_pair(L"NetworkSwitch", c.networkSwitch),
                               std::make_pair(L"NvisSwitch", c.nvisSwitch)}) {
            DWORD support = 99, bytes = sizeof support;
            EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (detect + L"\\" + expected.first).c_str(), L"Support",
                                   RRF_RT_REG_DWORD, nullptr, &support, &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(support, expected.second) ;
        }
    }
    EXPECT_TRUE(DetectFunction::isFunctionCodeInDeviceFunctionIds(CQMXml::getInstance(), 0x16));
    EXPECT_FALSE(DetectFunction::isFunctionCodeInDeviceFunctionIds(CQMXml::getInstance(), 0x1B));
}
