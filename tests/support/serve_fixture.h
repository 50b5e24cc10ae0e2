// A vormikx64-serve of its own for each test, and what tests of its answers share.
#pragma once
#include <gtest/gtest.h>
#include <time.h>
#include <string>
#include "tests/support/http_client.h"

// The Date header: an IMF-fixdate (RFC 9110, 5.6.7) of a second from before to after
void ExpectDateWithin(const HttpAnswer &answer, time_t before, time_t after);

// A test case's name from its description: letters and digits only
std::string CaseName(const char *what);

// The CPUs this process may run on
std::vector<int> AllowedCpus(void);

class Serve : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // After anything a test sent, the server still answers as usual
    void ExpectStillServing();
    std::vector<std::string> args = { "--idle-timeout", "3" };   // The server's, set by a fixture before SetUp
    std::string folder;
    ServerProcess server = {};
};
