// One reference on the library terminator, held by a client object while it
// lives: the terminator's teardown takes the messaging layer with it, so the
// reference must go only after the client object has stopped its threads and
// given back its session. Made the first base of a client for that reason.
#pragma once

#include "Interfaces/Common/ZEBConfig.h"

namespace ZEB {

class TerminatorHold {
public:
    TerminatorHold() = default;
    ~TerminatorHold()
    {
        if (m_held)
            ReleaseTerminatorRef();
    }
    TerminatorHold(const TerminatorHold&) = delete;
    TerminatorHold& operator=(const TerminatorHold&) = delete;

    // Takes the reference once; false when there is no terminator.
    bool Take()
    {
        if (!m_held)
            m_held = AddTerminatorRef() > 0;
        return m_held;
    }

private:
    bool m_held = false;
};

} // namespace ZEB
