#pragma once
// A test suite that shares one emulator: started before its first test, stopped after its last.
// Each test resets it (and adds its own accounts) in SetUp.

#include "support/Emulator.h"

#include <gtest/gtest.h>

namespace cxtest {

class EmulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(Emulator::Options()); }
    /// For a suite whose emulator needs options: call it from its own SetUpTestSuite.
    static void start(const Emulator::Options& options) { s_emulator = new Emulator(options); }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }

    static inline Emulator* s_emulator = nullptr;
};

} // namespace cxtest
