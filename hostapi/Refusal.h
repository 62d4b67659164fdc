// The one way the module refuses an operation: report
// "CMireltio_AVIApp::<operation> error:\r\n - <reason>" once, where the fault
// is found, and answer false.
#pragma once

// io/, format/, probe/, examine/, repair/ and join/ are compiled with
// MIRELTIO_HOST_FREE: the file, its layout and its checks never reach the host.
#ifdef MIRELTIO_HOST_FREE
#error "a host-free room (io, format, probe, examine, repair, join) includes the host interface"
#endif

class CRefusal {
public:
    explicit constexpr CRefusal(const char* operation) : m_operation(operation) {}

    // Reports `reason` for this operation; always false.
    bool operator()(const char* reason) const;

private:
    const char* m_operation;
};
