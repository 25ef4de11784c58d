#include "ssh_test_support.h"

#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/settings.h"
#include "runtime/uxsel.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>

Conf *ssh_test_conf_new() {
    Conf *conf = conf_new();
    do_defaults(nullptr, conf);
    return conf;
}

bool RecordingLogPolicy::contains(const std::string &needle) const {
    for (const std::string &l : lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

std::string FakeSsh::only_ending() const {
    if (endings.size() != 1)
        return "(" + std::to_string(endings.size()) + " endings)";
    return endings[0].first + ": " + endings[0].second;
}

FramerHarness::FramerHarness() {
    bufchain_init(&in);
    bufchain_init(&out);
    conf = ssh_test_conf_new();
    logctx = log_init(&lp, conf);
}

FramerHarness::~FramerHarness() {
    if (bpp)
        ssh_bpp_free(bpp);
    run_callbacks(); // frees popped packets
    log_free(logctx);
    conf_free(conf);
    bufchain_clear(&in);
    bufchain_clear(&out);
}

void FramerHarness::attach(PacketFramer *f) {
    bpp = f;
    f->in_raw = &in;
    f->out_raw = &out;
    f->pls = &pls;
    f->logctx = logctx;
    f->ssh = &ssh;
}

void FramerHarness::feed(const std::string &bytes) {
    bufchain_add(&in, bytes.data(), bytes.size());
    queue_idempotent_callback(&bpp->ic_in_raw);
    run_callbacks();
}

void FramerHarness::eof() {
    bpp->input_eof = true;
    queue_idempotent_callback(&bpp->ic_in_raw);
    run_callbacks();
}

std::string FramerHarness::take_output() {
    std::string s(bufchain_size(&out), '\0');
    bufchain_fetch_consume(&out, s.data(), s.size());
    return s;
}

std::vector<RxPacket *> FramerHarness::pop_all() {
    std::vector<RxPacket *> v;
    while (RxPacket *p = pq_pop(&bpp->in_pq))
        v.push_back(p);
    return v;
}

void run_callbacks() {
    while (run_toplevel_callbacks()) {
    }
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string &h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

int start_ssh_agent(const std::string &socket_path) {
    // Without -D the agent forks once its socket is bound and says its pid.
    std::string said;
    FILE *p = popen(("/usr/bin/ssh-agent -s -a '" + socket_path + "'").c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    while (fgets(buf, sizeof(buf), p))
        said += buf;
    pclose(p);
    size_t at = said.find("SSH_AGENT_PID=");
    return at == std::string::npos ? -1 : atoi(said.c_str() + at + 14);
}

void pump_main_loop_until(const std::function<bool()> &done) {
    for (int rounds = 0; !done() && rounds < 3000; rounds++) {
        int state, rwx;
        for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx)) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                select_result(fd, SELECT_R);
                break;
            }
        }
        run_callbacks();
    }
}
