#pragma once

#include <QString>

#include <stdexcept>

namespace quillo {

class FolderTreeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the data root's top-level folders that are missing, with their initial files, and
// logs whether the custom teacher avatar exists. Nothing inside an existing folder is touched.
// Throws FolderTreeError when a folder cannot be made.
void createFolderTree();

// The custom teacher avatar's path, fixed when the tree is created.
QString senseiAvatarPath();

}  // namespace quillo
