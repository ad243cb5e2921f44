#include "HvnWmiBrightnessControl.h"
#include "ServiceHost.h"

int wmain(int argc, wchar_t** argv)
{
    // WMI sets the process's COM security, which must come before any other COM use.
    HvnWmiBrightnessControl::instance();
    return keelhouseMain(argc, argv);
}
