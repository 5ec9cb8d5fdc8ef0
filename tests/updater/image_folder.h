// A temporary current directory holding chosen image files, scanned as the program does at start.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updater_app.h"

// Makes a uniquely named directory under the system's temporary path and moves the whole process
// into it, then returns to the earlier directory and deletes the tree on destruction. Files added
// build up over the object's life, and Scan() adds its own before the application looks, so an
// empty list scans what is already there. The scan's result stays in the global application object
// after the folder is gone.
class ImageFolder {
public:
    ImageFolder() : previous(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "updater_images.XXXXXX").string();
        // mkdtemp() replaces the six X's in the buffer itself, so pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        path = pattern;
        std::filesystem::current_path(path);
    }
    ~ImageFolder() {
        // Step out first, or the process would be left in a deleted directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    void AddFile(const std::string& name, std::size_t size = 16) const {
        std::ofstream(path / name, std::ios::binary) << std::string(size, 'x');
    }
    void AddFolder(const std::string& name) const {
        std::filesystem::create_directory(path / name);
    }
    void Remove(const std::string& name) const { std::filesystem::remove(path / name); }

    // Files first, then the start-up scan.
    void Scan(const std::vector<std::string>& files) const {
        for (const std::string& name : files) {
            AddFile(name);
        }
        wxGetApp().ScanImageFiles();
    }

    std::filesystem::path path;

private:
    std::filesystem::path previous;
};
