// Resource ids of the configuration program.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TUNEWELL_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_SYSTRAY_MENU 129

#define IDC_ABOUT_QM_VERSION 1013
#define IDC_ABOUT_CFG_VERSION 1014

#define ID_SYSTRAY_EXIT 32774
#define ID_SYSTRAY_ABOUT 32776
#define ID_SYSTRAY_SETTINGS 32777
#define ID_SYSTRAY_HELP 32779

#define IDM_ABOUTBOX 0x0010

// Settings dialog (300-399 belong to the tray, settings and controller work).
#define IDD_SETTINGS 300
#define IDC_SETTINGS_DEVICE_BASED 301
#define IDC_SETTINGS_USER_BASED 302
#define IDC_SETTINGS_PROGRAMABLE 303
#define IDC_SETTINGS_NON_PROGRAMABLE 304
#define IDC_SETTINGS_DARK 305
#define IDC_SETTINGS_LIGHT 306
