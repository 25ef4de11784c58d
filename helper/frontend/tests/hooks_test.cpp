// The program's own fatal and non-fatal hooks, run in a child process whose
// output the test reads: a fatal error is reported, the exit frame carries
// the same text, and the process ends with status 1.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend_test_util.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

namespace {

// Runs a hook in a forked child wired to a pipe, then checks the frames it wrote and its exit
// status. run_child sets up a front end on the child's write end and calls the body there, while
// the parent reads to end of file, splits the bytes with decode_frames and collects the status.
struct ChildResult {
    std::vector<Frame> frames;
    std::string rest;
    int status;
};

// The body is a plain function pointer, so a lambda passed here cannot capture anything.
ChildResult run_child(void (*body)()) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        static vn_frontend fe;
        vn_frontend_init(&fe, -1, out[1]);
        vn_set_current_frontend(&fe);
        body();
        // Leaves without running the exit handlers or flushing the stdio buffers that fork copied
        // from the test process.
        _exit(0);
    }
    // While the parent holds a write end open, the pipe never reaches end of file and the read
    // below would run into its limit.
    close(out[1]);
    ChildResult r;
    std::string all;
    // Reading comes before waitpid, because a child blocked on a full pipe would never exit.
    EXPECT_TRUE(read_to_eof(out[0], &all, std::chrono::seconds(20)));
    close(out[0]);
    r.frames = decode_frames(all, &r.rest);
    EXPECT_EQ(waitpid(pid, &r.status, 0), pid);
    return r;
}

TEST(ProgramHooks, FatalErrorIsReportedThenTheExitFrameAndStatus1) {
    ChildResult r = run_child([] { modalfatalbox("Unable to open %s: %d", "file", 42); });
    const std::string text = "Unable to open file: 42";
    EXPECT_EQ(r.frames, (std::vector<Frame>{
                            {134, str_field(text)},
                            {137, u32_field(0xffffffffu) + str_field(text)},
                        }));
    EXPECT_TRUE(r.rest.empty());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
}

TEST(ProgramHooks, OutOfMemoryTakesTheFatalPath) {
    ChildResult r = run_child([] { out_of_memory(); });
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0], (Frame{134, str_field("Out of memory")}));
    EXPECT_EQ(r.frames[1], (Frame{137, u32_field(0xffffffffu) + str_field("Out of memory")}));
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
}

TEST(ProgramHooks, NonFatalSendsFrame135AndCarriesOn) {
    ChildResult r = run_child([] {
        nonfatal("Unable to write random seed: %s", "No space left on device");
        finish(vn_current_frontend());
    });
    EXPECT_EQ(r.frames, (std::vector<Frame>{
                            {135, str_field("Unable to write random seed: No space left on device")},
                            {137, u32_field(0xffffffffu) + str_field("")},
                        }));
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
}

} // namespace
