// Scratch files for the sending side's tests: a directory under the system's
// temporary directory, removed with its contents at the end of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace tarnwick::send {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-send-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name, const std::string& contents) const {
        const std::string full = m_path + "/" + name;
        std::ofstream(full, std::ios::binary) << contents;
        return full;
    }
    std::string subdir(const std::string& name) const {
        const std::string full = m_path + "/" + name;
        std::filesystem::create_directory(full);
        return full;
    }

private:
    std::string m_path;
};

// Runs the test inside a directory and goes back to where it was.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

}  // namespace tarnwick::send
