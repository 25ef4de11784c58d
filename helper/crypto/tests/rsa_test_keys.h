// Test support for RSA: keys made by OpenSSH's ssh-keygen or by
// python3-cryptography, once per test run in a temporary directory, and
// the shell commands that use those tools as oracles.
#pragma once

#include <string>
#include <vector>

#include "crypto/rsa.h"

struct TestRsaKey {
    std::string path;   // private key file (ssh-keygen keys only)
    std::string nums;   // "n,e,d,p,q,iqmp" in hex, for rsa_oracle.py
    std::vector<std::string> hex; // the same six numbers
};

// A directory of this test run, removed at exit.
const std::string &test_tempdir();
// Runs a shell command; returns its standard output, and its exit status
// through status (a failure to start is status -1).
std::string run_command(const std::string &cmd, int *status = nullptr);
// Writes bytes to a new file in the temporary directory; returns its path.
std::string write_temp_file(const std::string &name, const std::string &content);
std::string read_file(const std::string &path);
// Quotes a string for the shell.
std::string shell_quote(const std::string &s);

// An ssh-keygen RSA key of the given size (made once per size).
const TestRsaKey &openssh_rsa_key(int bits);
// A python3-cryptography key (made once per size; allows 512 bits).
const TestRsaKey &python_rsa_key(int bits);

// Our key from the six numbers, through the OpenSSH private-key field
// reader (which also runs the key check).
rsa_key *rsa_key_from_test_key(const TestRsaKey &k);

struct rsa_key_deleter {
    void operator()(rsa_key *k) const { rsa_key_free(k); }
};
