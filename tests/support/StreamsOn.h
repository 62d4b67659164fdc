// The module's output seam taken over for a scope: while a StreamsOn lives,
// each stream that the module opens writes to an `Output` made on `target`
// (a device in memory, a log of writes) instead of a file.
#pragma once

#include <memory>

#include "io/StreamOutput.h"
#include "plugin/Mireltio_AVI.h"

template <class Output, class Target>
class StreamsOn {
public:
    explicit StreamsOn(Target& target) {
        Current() = &target;
        theApp.m_OpenOutput = &Open;
    }
    ~StreamsOn() {
        theApp.m_OpenOutput = &CMireltio_AVIApp::OpenFile;
        Current() = nullptr;
    }
    StreamsOn(const StreamsOn&) = delete;
    StreamsOn& operator=(const StreamsOn&) = delete;

private:
    static Target*& Current() {
        static Target* target = nullptr;
        return target;
    }
    static std::unique_ptr<CStreamOutput> Open(const char*) { return std::make_unique<Output>(*Current()); }
};
