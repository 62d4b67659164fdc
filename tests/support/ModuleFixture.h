// Tests that load the built module from its file into the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"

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

using Strings = std::vector<std::string>;

inline Strings Repeat(const std::string& text, std::size_t times) { return Strings(times, text); }

inline Strings Concat(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

template <class T>
std::vector<T> Concat2(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Recorded host calls other than the reports.
inline Strings WithoutReports(const Strings& calls) {
    Strings rest;
    for (const std::string& call : calls)
        if (!call.starts_with("app.ReportError(")) rest.push_back(call);
    return rest;
}

// A test-name suffix for a host function: "var.CreateTemp" -> "var_CreateTemp".
inline std::string TestName(HostFn fn) {
    std::string name = HostFunctionName(fn);
    name[name.find('.')] = '_';
    return name;
}
