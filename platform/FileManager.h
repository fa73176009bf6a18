// Showing a file in the desktop's file manager.
#pragma once

#include <QString>

namespace ruvo {

// Asks the file manager to open the file's folder with the file selected
// (org.freedesktop.FileManager1 on the session bus); where there is no
// session bus or none answers, opens the folder with the desktop's default
// program. Returns at once.
void showInFileManager(const QString &filePath);

} // namespace ruvo
