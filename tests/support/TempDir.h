/*
 * Makes a uniquely named folder under /tmp with mkdtemp and, when the object dies, walks it with
 * nftw and deletes every file and subfolder in it. Helpers build paths inside the folder, write
 * whole files, list its entries, read a file back and split text into lines. Together they let a
 * test set up files and check what the code under test left. Copying is disabled, so only one
 * object ever deletes the folder.
 */
#pragma once
// A private temporary folder for one test, removed with everything in it.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

namespace cxtest {

class TempDir {
public:
    TempDir()
    {
        // No fallback folder: the destructor removes everything below the path.
        char pattern[] = "/tmp/cxtest.XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~TempDir()
    {
        // FTW_DEPTH visits children before their folder, so each folder is already empty when
        // remove reaches it. FTW_PHYS removes symbolic links themselves instead of following them
        // out of the folder.
        nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(file(name), std::ios::binary) << content;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Entries come in readdir's order, which is unspecified, so sort before comparing.
        if (DIR* dir = opendir(m_path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    out.push_back(name);
            }
            closedir(dir);
        }
        return out;
    }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace cxtest
