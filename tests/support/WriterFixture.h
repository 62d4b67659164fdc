// The stream writer driven in this process: theAPI bound to a fresh
// stand-in host, theApp closed before and after each test.
#pragma once

#include <gtest/gtest.h>

#include "Files.h"
#include "Frames.h"
#include "Strings.h"
#include "host/PelloxHost.h"
#include "hostapi/ExtAPI.h"
#include "plugin/Mireltio_AVI.h"

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { Bind(); }
    void TearDown() override {
        if (theApp.m_pFile) theApp.CloseStream();
    }

    // Binds theAPI to the host as it is switched now; reports so far dropped.
    void Bind() {
        host.Record(false);
        ASSERT_TRUE(theAPI.InitAPI(&pellox::Host::Resolve, host.ID()));
        host.ClearReports();
    }

    // No stream is open: a close is refused as one without a stream. The
    // reports so far are dropped.
    void ExpectNoStream() {
        host.ClearReports();
        EXPECT_FALSE(theApp.CloseStream());
        EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file stream is not open")});
        host.ClearReports();
    }

    bool Open(std::int32_t nx, std::int32_t ny, std::int32_t frames, float rate = 25.0f) {
        return theApp.OpenStream(path.c_str(), nx, ny, frames, rate);
    }

    // Adds `count` test frames numbered from `first`.
    void AddFrames(std::int32_t nx, std::int32_t ny, std::int32_t count, std::int32_t first = 0) {
        for (std::int32_t k = first; k < first + count; ++k) {
            PVarHandle hMap = MakeTestFrame(host, nx, ny, k);
            EXPECT_TRUE(theApp.AddFrame(hMap)) << "frame " << k;
            host.DeleteVariable(hMap);
        }
    }

    // The module's export of test frames [first, first + added) of a stream
    // declared for `declared`, written to a file of its own.
    Bytes ExportFrames(std::int32_t nx, std::int32_t ny, std::int32_t declared, std::int32_t added,
                       std::int32_t first = 0) {
        const std::string file = dir.File("ref.avi");
        EXPECT_TRUE(theApp.OpenStream(file.c_str(), nx, ny, declared, 25.0f));
        AddFrames(nx, ny, added, first);
        EXPECT_TRUE(theApp.CloseStream());
        return ReadFile(file);
    }

    // Writes a whole stream of test frames and returns the file.
    Bytes Export(std::int32_t nx, std::int32_t ny, std::int32_t frames, float rate = 25.0f) {
        EXPECT_TRUE(Open(nx, ny, frames, rate));
        AddFrames(nx, ny, frames);
        EXPECT_TRUE(theApp.CloseStream());
        return ReadFile(path);
    }

    pellox::Host host;
    TempDir dir;
    std::string path = dir.File("out.avi");
};
