/*
 * Gives tests a random pool with a throwaway storage folder, expands labels into repeatable bytes
 * with SHAKE128, and runs oracle scripts under node. The pool finds its folder through the
 * environment, so the variables are set before random_ref, and the folder is removed only after
 * random_unref. The oracle's input travels through a request file and its answer through a pipe,
 * one string per line.
 */
#include "pq_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/random_pool.h"
#include "crypto/sha3.h"

ScopedRandomPool::ScopedRandomPool() {
    char tmpl[] = "/tmp/vendrel-pq-XXXXXX";
    if (mkdtemp(tmpl))
        dir_ = tmpl;
    else
        ADD_FAILURE() << "mkdtemp failed";
    setenv("ZARVODIR", (dir_ + "/zarvo").c_str(), 1);
    unsetenv("ZARVORANDOMSEED");
    random_ref();
}

ScopedRandomPool::~ScopedRandomPool() {
    random_unref();
    if (!dir_.empty()) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
}

std::vector<unsigned char> test_bytes(const std::string &label, size_t n) {
    std::vector<unsigned char> out(n);
    shake_xof_read(shake_xof_ptr(shake128_xof_from_input(label.data(), label.size())).get(),
                   out.data(), n);
    return out;
}

namespace {

// True for directories too, which the package check below relies on.
bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::vector<std::string> run_js_oracle(const std::string &script, const std::string &input,
                                       std::string *skip_reason) {
    std::vector<std::string> lines;
    const std::string node = VENDREL_NODE;
    const std::string dir = VENDREL_ORACLE_DIR;
    std::string missing;
    if (node.empty() || node.find("NOTFOUND") != std::string::npos)
        missing = "node was not found when the build was configured";
    else if (!file_exists(dir + "/node_modules/@noble/post-quantum"))
        missing = "the oracle packages are not installed in " + dir + " (npm ci)";
    if (!missing.empty()) {
        if (getenv("CI"))
            ADD_FAILURE() << "oracle unavailable on CI: " << missing;
        else
            *skip_reason = missing;
        return lines;
    }

    std::string reqfile = dir + "/request-" + std::to_string(getpid()) + ".txt";
    {
        // The enclosing block closes the stream, and so flushes it, before the command opens the
        // file.
        std::ofstream req(reqfile, std::ios::binary);
        req << input;
    }
    // popen gives a pipe in one direction only, so the script's input comes from the file by shell
    // redirection.
    std::string cmd = "'" + node + "' '" + dir + "/" + script + "' < '" + reqfile + "'";
    FILE *fp = popen(cmd.c_str(), "r");
    EXPECT_NE(fp, nullptr) << cmd;
    if (fp) {
        std::string cur;
        // An int, so that EOF stays distinct from a byte 0xFF.
        int c;
        while ((c = fgetc(fp)) != EOF) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += char(c);
            }
        }
        int status = pclose(fp);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    }
    unlink(reqfile.c_str());
    return lines;
}
