/*
 * Keeps the UHF RFID read function of 0x15 but turns both control flag setters into logged no-ops
 * that report success. init, unInit and resume therefore leave those EC bits unchanged, while the
 * trigger bit still follows the button.
 */
#include "Func0018UHFRFIDReadPure.h"

#include "CHVLog.h"

Func0018UHFRFIDReadPure::~Func0018UHFRFIDReadPure() = default;

bool Func0018UHFRFIDReadPure::setUHFRFIDControlFlag(bool)
{
    gLog.log(L"Func0018UHFRFIDReadPure::setUHFRFIDControlFlag, do nothing, using Quillmark.xml configuration");
    return true;
}

bool Func0018UHFRFIDReadPure::setScannerControlFlag(bool)
{
    gLog.log(L"Func0018UHFRFIDReadPure::setScannerControlFlag, do nothing, using Quillmark.xml configuration");
    return true;
}
