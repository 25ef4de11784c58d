// Support for the settings and storage tests: a scratch storage directory
// named by ZARVODIR, running a body in a fresh process (so that the folder
// and the process state it touches start afresh), and small file helpers.
#pragma once

#include <functional>
#include <string>

// A fresh directory, removed with its contents at destruction; ZARVODIR
// points into it while it lives.
class ScratchStore {
  public:
    ScratchStore();
    ~ScratchStore();
    ScratchStore(const ScratchStore &) = delete;
    ScratchStore &operator=(const ScratchStore &) = delete;
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &leaf) const { return dir_ + "/" + leaf; }

  private:
    std::string dir_;
};

// Runs body in a forked child and reports whether it finished without a
// test failure (failures are printed by the child).
bool in_fresh_process(const std::function<void()> &body);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);
unsigned file_mode(const std::string &path); // permission bits
