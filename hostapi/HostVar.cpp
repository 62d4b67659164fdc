/*
 * Ties the lifetime of a temporary host variable to a C++ object, with creation and deletion done
 * through theAPI. The constructor obtains the temporary, Attach trades it for a borrowed handle,
 * and the destructor deletes what is still owned. InitAPI therefore has to run before a wrapper is
 * constructed, or the wrapper starts out empty.
 */
#include "HostVar.h"

// The default member values are in place before this body runs, so var_CreateTemp sees an empty
// wrapper and has nothing to delete first.
CpVar::CpVar(std::int32_t type) { theAPI.var_CreateTemp(*this, type); }

CpVar::~CpVar() {
    // The test keeps borrowed variables alive, since var_Delete itself does not look at ownership.
    if (IsOwned()) theAPI.var_Delete(*this);
}

// The caller must keep the borrowed variable alive while the wrapper uses it, and must not pass
// the handle of the temporary that this wrapper owns, as that one is deleted first.
bool CpVar::Attach(PVarHandle hVar) {
    if (IsOwned()) theAPI.var_Delete(*this);
    // Comes after the delete, so a null handle still releases an owned temporary.
    if (!hVar) return false;
    m_hVar = hVar;
    // Required because var_Delete clears the handle but leaves the flag true; without this line
    // the destructor would delete the borrowed variable.
    m_bOwned = false;
    return true;
}
