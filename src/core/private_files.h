#pragma once

#include <QString>

// Passwords live in this process's memory: keep them out of core dumps and away from other
// processes of the same user that could otherwise attach to it.
void protectProcessMemory();

// Creates path and any missing parents; the folder itself, when this call creates it, is the
// owner's alone. A folder that already exists keeps the permissions its owner gave it.
bool makePrivateFolder(const QString& path);
