#pragma once

#include <string>
#include <vector>

class CameraAppCheck {
public:
    CameraAppCheck();
    // The first candidate that runs, as written in the list, or "".
    std::wstring whoRunning() const;

private:
    std::vector<std::wstring> m_candidates;
};
