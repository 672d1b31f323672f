// A fresh directory under the system's temporary directory, removed with its
// contents at the end of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-dos-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name, const std::string& contents = "x") const {
        const std::string full = m_path + "/" + name;
        std::ofstream(full, std::ios::binary) << contents;
        return full;
    }

private:
    std::string m_path;
};
