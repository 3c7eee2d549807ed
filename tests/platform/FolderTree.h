#pragma once

// A folder's files and subfolders as a value, to lay out a tree in one statement and compare
// one with what is on the disk.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using Tree = std::map<std::string, std::string>; // relative path -> content; "/" ends a folder

inline void Make(const std::filesystem::path& root, const Tree& tree) {
    for (const auto& [path, content] : tree) {
        if (path.back() == '/') {
            std::filesystem::create_directories(root / path);
        } else {
            std::filesystem::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << content;
        }
    }
}

inline Tree Read(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) {
            tree[path + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            tree[path] = content.str();
        }
    }
    return tree;
}
