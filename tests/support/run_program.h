#pragma once
// Runs a program to its end and captures what it printed.
#include <map>
#include <string>
#include <vector>

namespace vantoril::test {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments. `env` entries are set on top of the
// current environment; an empty value unsets the variable.
ProgramRun run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                       const std::string& input = {});

// A fresh temporary folder, removed when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vantoril::test
