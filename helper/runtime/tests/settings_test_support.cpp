/*
 * Supports settings tests with a throwaway store directory, file helpers and a protocol table. A
 * ScratchStore points ZARVODIR at its directory for as long as it lives, so it must exist before
 * the code under test reads the environment. A body run through in_fresh_process inherits that
 * environment, and files it writes there remain for the parent to inspect.
 */
#include "settings_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/backend.h"
#include "runtime/conf.h"

ScratchStore::ScratchStore() {
    char tmpl[] = "/tmp/vendrel-settings-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    const char *d = mkdtemp(tmpl);
    if (!d)
        abort();
    dir_ = d;
    setenv("ZARVODIR", dir_.c_str(), 1);
    for (const char *var : {"ZARVOSESSIONS", "ZARVOSSHHOSTKEYS", "ZARVORANDOMSEED", "ZARVOSSHHOSTCAS"})
        unsetenv(var);
}

ScratchStore::~ScratchStore() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir_.c_str());
    unsetenv("ZARVODIR");
}

bool in_fresh_process(const std::function<void()> &body) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(stdout);
        // _exit skips static destructors and atexit handlers inherited from the parent; gtest
        // failures reach it only through this status.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    // A child killed by a signal counts as failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

unsigned file_mode(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    // The mask drops the file type bits: 0100600 becomes 0600. A failed stat also yields 0.
    return st.st_mode & 07777;
}

// The protocol table as vendrel-session lists it, without real backends:
// the settings code only needs keywords and numbers.
namespace {
#define TEST_BACKEND(var, name, proto, port)                                   \
    const BackendVtable var = {nullptr, nullptr, name, name, name, proto, port, 0, 0, 0};
TEST_BACKEND(ssh_backend, "ssh", PROT_SSH, 22)
TEST_BACKEND(serial_backend, "serial", PROT_SERIAL, 0)
TEST_BACKEND(telnet_backend, "telnet", PROT_TELNET, 23)
TEST_BACKEND(rlogin_backend, "rlogin", PROT_RLOGIN, 513)
TEST_BACKEND(supdup_backend, "supdup", PROT_SUPDUP, 95)
TEST_BACKEND(raw_backend, "raw", PROT_RAW, 0)
TEST_BACKEND(sshconn_backend, "ssh-connection", PROT_SSHCONN, 0)
#undef TEST_BACKEND
} // namespace

// Built from constant addresses, so it is filled in before the initialiser below passes it on.
const BackendVtable *const backends[] = {
    &ssh_backend, &serial_backend, &telnet_backend, &rlogin_backend,
    &supdup_backend, &raw_backend, &sshconn_backend, nullptr,
};

// Installed before main runs, so every test sees the full table.
static const bool table_installed = (backend_set_table(backends), true);
