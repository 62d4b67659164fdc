// Tests that load the built module from its file into the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"
#include "Strings.h"
#include "BuiltFiles.h"

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { Load(); }

    void Load() {
        std::string error;
        module = pellox::PluginModule::Load(built::kModulePath, error);
        ASSERT_TRUE(module) << error;
    }

    void Initialise() { ASSERT_TRUE(module->Initialise(host)); }

    // The host outlives the module, which is shut down and unloaded first.
    pellox::Host host;
    std::unique_ptr<pellox::PluginModule> module;
};

