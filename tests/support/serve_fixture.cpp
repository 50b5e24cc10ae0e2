/*
 * Holds gtest helpers for the server tests: a Date header check, test-name cleaning and the list
 * of CPUs the process may use. The Serve fixture starts vormikx64-serve in a fresh workspace
 * before each test and stops it after the test.
 */
#include "tests/support/serve_fixture.h"
#include <sched.h>
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"

void ExpectDateWithin(const HttpAnswer &answer, time_t before, time_t after)
{
    auto date = answer.headers.find("date");
    ASSERT_TRUE(date != answer.headers.end()) << "no Date header in a " << answer.status << " answer";
    struct tm utc = {};
    const char *end = strptime(date->second.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // The whole value must parse. strftime then rewrites the parsed fields, so a date that parses
    // but differs in form fails the equality check.
    ASSERT_TRUE((end != NULL) && (*end == 0)) << date->second;
    char exact[40] = "";
    strftime(exact, sizeof(exact), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    EXPECT_EQ(date->second, exact);
    // timegm reads the fields as UTC, and the result in seconds is checked against before and
    // after.
    EXPECT_GE(timegm(&utc), before) << date->second;
    EXPECT_LE(timegm(&utc), after) << date->second;
}

std::string CaseName(const char *what)
{
    std::string name;
    // Only letters and digits are kept, so "a b/c" gives "abc", which is usable in a gtest name.
    for (const char *c = what; *c != 0; c++) if (isalnum((unsigned char)*c)) name += *c;
    return name;
}

std::vector<int> AllowedCpus(void)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    // If the call fails, the list comes back empty.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    return cpus;
}

void Serve::SetUp()
{
    SetTraceLogLevel(LOG_WARNING);
    folder = Workspace("serve");
    server = StartServer(folder, args);
    // Port 0 means the server never logged its address, so its stderr is shown.
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
}

void Serve::TearDown()
{
    if (server.pid > 0) {
        // Only a server still running is stopped, and it must exit with status 0 after SIGTERM.
        EXPECT_EQ(StopServer(server), 0);
    }
}

void Serve::ExpectStillServing()
{
    HttpAnswer answer = Request(server.port, "/avatar/still-here.png?size=64");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], "image/png");
}
