// With nobody reading the helper's output, the helper must keep going:
// frames queue, timers run, and the exit frame still arrives whole once
// reading resumes. Run in a child process whose output pipe the parent
// leaves unread until the child reports that its timer fired.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend_test_util.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"

namespace {

constexpr int kFrames = 256;
constexpr size_t kPayload = 4096; // 1 MiB in all, far beyond a pipe's capacity

std::string payload_for(int i) {
    std::string s(kPayload, '\0');
    for (size_t j = 0; j < kPayload; j++)
        s[j] = char((i * 7 + j) & 0xff);
    return s;
}

struct ChildState {
    vn_frontend fe;
    int report_fd;
};

void timer_fired(void *ctx, unsigned long) {
    auto *st = static_cast<ChildState *>(ctx);
    uint64_t queued = bufchain_size(&st->fe.to_ui);
    if (write(st->report_fd, &queued, sizeof(queued)) != ssize_t(sizeof(queued)))
        _exit(3);
    close(st->report_fd); // the parent reads to end of file
    send_string_frame(&st->fe, VN_FRAME_EVENTLOG, "timer fired");
    st->fe.ui_closed = true;
}

[[noreturn]] void child(int in_fd, int out_fd, int report_fd) {
    static ChildState st;
    vn_frontend_init(&st.fe, in_fd, out_fd);
    st.report_fd = report_fd;
    uxsel_init();
    strbuf *sb = strbuf_new();
    for (int i = 0; i < kFrames; i++) {
        std::string p = payload_for(i);
        strbuf_shrink_to(sb, 0);
        put_data(sb, p.data(), p.size());
        send_frame(&st.fe, VN_FRAME_OUTPUT, sb);
    }
    strbuf_free(sb);
    schedule_timer(20, timer_fired, &st);
    cli_main_loop(vn_pw_setup, vn_pw_check, vn_continue, &st.fe);
    finish(&st.fe);
    _exit(0);
}

TEST(StalledReader, FramesQueueTimersRunAndExitFrameArrivesWhole) {
    int out[2], in[2], report[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        close(in[1]);
        close(report[0]);
        nonblock(out[1]);
        child(in[0], out[1], report[1]);
    }
    close(out[1]);
    close(in[0]);
    close(report[1]);

    // Not a byte of output has been read yet.
    std::string report_bytes;
    ASSERT_TRUE(read_to_eof(report[0], &report_bytes, std::chrono::seconds(20)))
        << "the child never reported its timer";
    ASSERT_EQ(report_bytes.size(), sizeof(uint64_t));
    uint64_t queued;
    memcpy(&queued, report_bytes.data(), sizeof(queued));
    EXPECT_GT(queued, 0u) << "output was not queued while the reader stalled";

    std::string all;
    ASSERT_TRUE(read_to_eof(out[0], &all, std::chrono::seconds(20)));
    std::string rest;
    auto frames = decode_frames(all, &rest);
    EXPECT_TRUE(rest.empty()) << "output ended inside a frame";
    ASSERT_EQ(frames.size(), size_t(kFrames) + 2);
    for (int i = 0; i < kFrames; i++) {
        ASSERT_EQ(frames[i].type, 129u) << "frame " << i;
        ASSERT_EQ(frames[i].payload, payload_for(i)) << "frame " << i;
    }
    EXPECT_EQ(frames[kFrames], (Frame{130, str_field("timer fired")}));
    EXPECT_EQ(frames[kFrames + 1], (Frame{137, u32_field(0xffffffffu) + str_field("")}));

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(in[1]);
    close(out[0]);
    close(report[0]);
}

} // namespace
