// Test support for the post-quantum KEMs: a live random pool in a private
// storage folder, reproducible test inputs, and the JavaScript oracle.
#pragma once

#include <string>
#include <vector>

#include "runtime/strbuf.h"

// Holds a reference to the random pool for the life of the object, with its
// seed file in a temporary folder of its own.
class ScopedRandomPool {
  public:
    ScopedRandomPool();
    ~ScopedRandomPool();
    ScopedRandomPool(const ScopedRandomPool &) = delete;
    ScopedRandomPool &operator=(const ScopedRandomPool &) = delete;

  private:
    std::string dir_;
};

// n bytes of SHAKE128 over the label: inputs chosen by the test, the same
// on every run.
std::vector<unsigned char> test_bytes(const std::string &label, size_t n);

inline std::vector<unsigned char> bytes_of(const strbuf *sb) {
    return std::vector<unsigned char>(sb->u, sb->u + sb->len);
}

// Runs the named script of the JavaScript oracles with the given standard
// input and returns its output lines. Sets *skip_reason (and returns
// nothing) when node or the installed oracle packages are missing outside
// CI; on CI (environment CI set) a missing oracle is a test failure.
std::vector<std::string> run_js_oracle(const std::string &script, const std::string &input,
                                       std::string *skip_reason);
