// The output of an export: bytes written forward (and, at a close with
// fewer frames than declared, its counts rewritten in place), barriers that
// put what came before on the device, a failure remembered from the first
// one on, and a close. The module writes its stream through it; a test can
// give it a file in memory that records every write and barrier.
#pragma once

#include "io/ByteSink.h"

class CStreamOutput : public CByteSink {
public:
    virtual ~CStreamOutput() = default;  // owned through this base
    // Hands what is buffered to the operating system.
    virtual void Flush() = 0;
    // True once a write, flush, seek or barrier failed; after a failure
    // nothing more is attempted, and the operation reports it at its end.
    virtual bool Failed() const = 0;
    // Closes the output; false when it or anything before it failed.
    virtual bool Close() = 0;
    // Closes the output and removes what its opening created: for a stream
    // refused at its open, which leaves nothing where there was nothing.
    virtual void Discard() { Close(); }
};
