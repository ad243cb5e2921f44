// Tells the embedded controller whether an application controls the NVIS
// mode (bit 7 of the NVIS byte).
#pragma once

class CFunNvisSwitch {
public:
    static void appControlNvis(bool on);
};
