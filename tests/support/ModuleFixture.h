// Tests that load the built module from its file into the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"
#include "Strings.h"

// Path of the built module, given by the build.
#ifndef MIRELTIO_MODULE_PATH
#error "MIRELTIO_MODULE_PATH must name the built module"
#endif

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { Load(); }

    void Load() {
        std::string error;
        module = pellox::PluginModule::Load(MIRELTIO_MODULE_PATH, error);
        ASSERT_TRUE(module) << error;
    }

    void Initialise() { ASSERT_TRUE(module->Initialise(host)); }

    // The host outlives the module, which is shut down and unloaded first.
    pellox::Host host;
    std::unique_ptr<pellox::PluginModule> module;
};

