// Wrappers of host variables: one handle and whether the module owns it.
//
// A wrapper made by its constructor owns a new temporary variable of its
// type and deletes it when it is replaced or destroyed. Attach swaps that
// for a borrowed handle, which is never deleted. States: empty (no handle),
// owned, borrowed.
#pragma once

#include "ExtAPI.h"

class CpVar {
public:
    CpVar(const CpVar&) = delete;
    CpVar& operator=(const CpVar&) = delete;

    // Takes `hVar` without ownership, after deleting an owned temporary.
    // A null handle is refused (false): an owned wrapper is then empty, a
    // borrowed one keeps what it held.
    virtual bool Attach(PVarHandle hVar);

    PVarHandle Handle() const { return m_hVar; }
    bool IsOwned() const { return m_hVar != nullptr && m_bOwned; }

protected:
    // Creates the temporary of `type` that the new wrapper owns; a host that
    // creates nothing leaves the wrapper empty.
    explicit CpVar(std::int32_t type);
    // Not virtual: wrappers are scoped locals, never deleted through a base.
    ~CpVar();

private:
    friend class CExtAPI;  // var_CreateTemp and var_Delete update the wrapper

    PVarHandle m_hVar = nullptr;
    bool m_bOwned = false;
};

class CpBuffer final : public CpVar {
public:
    CpBuffer() : CpVar(VARTYPE_BUFFER) {}
};

class CpList final : public CpVar {
public:
    CpList() : CpVar(VARTYPE_LIST) {}
};

class CpMap final : public CpVar {
public:
    CpMap() : CpVar(VARTYPE_MAP) {}
};

class CpStr final : public CpVar {
public:
    CpStr() : CpVar(VARTYPE_STRING) {}
};
